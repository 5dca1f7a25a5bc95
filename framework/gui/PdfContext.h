#pragma once

// A JUCE drawing context that writes a one-page vector PDF: paths and
// rectangles as PDF paths, text as glyph outlines, images as embedded
// pictures, clipping through the PDF clip stack. Gradients are filled with
// their mean colour and image-alpha clips are ignored.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace hvk
{
class PdfContext : public juce::LowLevelGraphicsContext
{
public:
    // The page is width x height points; JUCE's top-left origin maps to the
    // top left of the page.
    PdfContext (const juce::File& file, int width, int height);
    ~PdfContext() override;

    // Ends the page and writes the document; false when it could not be written.
    bool finish();

    bool isVectorDevice() const override { return true; }
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override;
    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override;
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;
    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;
    void setFont (const juce::Font&) override;
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip; // page pixels, top-left origin
        juce::FillType fill;
        float opacity = 1.0f;
        juce::Font font;
    };

    void writePath (const juce::Path& path, const juce::AffineTransform& t);
    void writeClip (const juce::Path& devicePath, bool evenOdd);
    int alphaState (float alpha);
    juce::String number (float v) const;

    juce::File file;
    int width, height;
    juce::MemoryOutputStream content; // a String would be copied on every append
    std::vector<State> stack;
    std::vector<float> alphas;
    std::vector<juce::Image> images;
    bool finished = false;
};

// A new PDF drawing context for the file, owned by the caller.
std::unique_ptr<PdfContext> createPdfContext (const juce::File& file, int width, int height);
} // namespace hvk
