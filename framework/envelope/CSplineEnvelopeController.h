#pragma once

#include "framework/core/DataTree.h"
#include "framework/envelope/CSplineEnvelope.h"
#include "framework/envelope/CSplinePoint.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h> // juce::Rectangle only

#include <functional>
#include <vector>

namespace hvk
{
// The latest time an envelope point may have, and the longest time range the
// envelope editor shows (half as much again past the latest point).
inline constexpr double envelopeTimeLimitMs = 20000.0;
inline constexpr double visibleTimeLimitMs = 1.5 * envelopeTimeLimitMs;

// Display orders beyond these would overflow when an envelope is moved past
// them; a tree's larger values read as these.
inline constexpr int displayOrderLimit = 1 << 30;

// The "min" and "max" (ms) of a "visrange" tree as read, each a finite number
// within 0..visibleTimeLimitMs (0 when missing or no number).
struct VisibleTimeRange
{
    double min = 0.0, max = 0.0;
};
VisibleTimeRange readVisibleRange (const juce::ValueTree& visrange);

// An envelope tree's "displayorder", within +-displayOrderLimit.
int readDisplayOrder (const juce::ValueTree& envelope);

// Reads and edits one envelope kept as a tree of points ("points" / "point"), with undo,
// and turns the points into knots and segments. Message thread, except buildKnots and
// renderTo, which the render pull also runs on the audio thread.
class CSplineEnvelopeController
{
public:
    CSplineEnvelopeController();

    void attachTo (DataTree& envelope);
    void attachWithDefault (const juce::Identifier& type, juce::UndoManager* undo, float value);
    void attachWithZeroDefault (const juce::Identifier& type, juce::UndoManager* undo);

    CSplinePoint getPoint (int index) const;
    void setPoint (int index, const CSplinePoint& point);
    int addPoint (double timeMs, float target, float weight, float random);
    void removeSelectedPoints();
    void sanitizePoints();
    // A loaded envelope made valid in the tree: numbers finite and in range,
    // at most maxKnotCount points, times in order. True when anything changed.
    bool repairLoadedPoints();
    void bakeOffset();
    void setOffset (float offset);
    CSplineValueStats getValueRange() const; // of the raw targets
    bool getSelectedPoints (juce::Rectangle<double>& bounds) const;
    void scaleTime (double factor);
    void setDisplayOrder (int order);

    // Fills `out` from the points, at most CSplineEnvelope::maxKnotCount of them, with
    // times kept apart by minSpacing (none when negative). Loaded points are outside
    // input: non-finite numbers and out-of-range times are made safe here, so the
    // rendered curve is always finite. Audio thread: allocates nothing once `out`
    // has room for maxKnotCount knots.
    void buildKnots (std::vector<CSplineKnot>& out, double minSpacing) const;

    // Audio thread (render pull) and message thread.
    void renderTo (CSplineEnvelope& envelope, const std::vector<CSplineKnot>& knots) const;

    CSplineValueStats getValueStats();
    void setMeanValue (float mean);

    bool isVolume() const;
    int getNumPoints() const;
    float getOffset() const;

    std::function<void()> onChange;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    double maxTimeMs = envelopeTimeLimitMs;
    std::vector<CSplineKnot> renderKnots;
    std::vector<CSplineKnot> statsKnots;
    DataTree envelopeTree { nullptr };
    DataTree pointsTree { nullptr };

private:
    void bindPointsChild();
    void writePoint (juce::ValueTree& point, const CSplinePoint& p);
    bool sanitizeLoadedValues();
    bool orderPointTimes();
    void notifyChange();
};

} // namespace hvk
