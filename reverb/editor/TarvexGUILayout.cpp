// Where the product editor puts its children, and what it paints behind them.
// The editor is laid out at its base size only; the scalable editor scales it.

#include "reverb/editor/TarvexGUI.h"

#include "framework/core/Identifiers.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "reverb/processor/ReverbIdentifiers.h"

#include <cmath>

using namespace hvk;

namespace
{
// Cuts rows off the top of a column; a row never takes more than is left.
struct ColumnCutter
{
    // What is still uncut. Each cut shrinks it, so the order of the calls is the order of the rows
    // from top to bottom.
    juce::Rectangle<int> area;

    // Once the column is used up this returns rows of zero height instead of running past the
    // bottom. Calls whose result is dropped make the gaps.
    juce::Rectangle<int> cut (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); }
};

// A group of widths centred in a row, each item of the given height and
// vertically centred.
void placeCentredGroup (juce::Rectangle<int> row, std::initializer_list<std::pair<juce::Component*, int>> items, int itemHeight)
{
    int total = 0;
    for (const auto& item : items)
        total += item.second;

    // Items of 18 and 16 in a row 63 wide make a total of 34, so x starts (63 - 34) / 2 = 14
    // pixels in. A group wider than its row gets a negative offset and sticks out on both sides.
    int x = row.getX() + (row.getWidth() - total) / 2;
    const int h = juce::jmin (itemHeight, row.getHeight());
    const int y = row.getY() + (row.getHeight() - h) / 2;

    for (const auto& item : items)
    {
        item.first->setBounds (x, y, item.second, h);
        x += item.second;
    }
}
} // namespace

// Places the controls of the different tabs in one go, whichever tab is showing; nothing here
// shows or hides a control. Apart from the preset name label the children are used unchecked, so
// they must exist before the first call.
void TarvexGUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // Heights are handed out in order: top bar, lower band, range strip, and the envelope editor
    // gets the remainder. At H = 328 that is 28, 88 and 14, leaving 198; at H = 100 the band
    // shrinks to 72 and the last two to 0. paint() repeats this split, so 28, 88 and 64 have to
    // change in both places.
    const int topH = juce::jmin (H, 28);
    const int rest = H - topH;
    const int lowH = juce::jmin (rest, 88);
    const int mid = rest - lowH;
    const int rangeH = juce::jmin (mid, 14);
    // Limited by rest and not by mid, because the tabs lie inside the lower band.
    const int tabH = juce::jmin (rest, 20);
    const int rightW = juce::jmin (W, 64);
    const int leftW = W - rightW;

    // Top bar.
    settingsButton->setBounds (3, 3, 22, 22);
    titleButton->setBounds (0, 1, 140, 26);
    titleLabel->setBounds (22, 0, 125, 26);
    bypassButton->setBounds (W - 24, 4, 20, 20);
    presetSection->setBounds (0, 5, 230, 18);
    {
        // Centre the preset name, not the bar, on the editor's middle.
        const auto name = presetSection->presetNameLabel != nullptr ? presetSection->presetNameLabel->getBounds()
                                                                    : juce::Rectangle<int>();
        // The label's bounds are relative to its parent, so its offset is subtracted along with
        // half its width. At W = 578 a name at x 60 and 110 wide gives 289 - 60 - 55 = 174, which
        // puts the name's middle on 289.
        presetSection->setTopLeftPosition (W / 2 - name.getX() - name.getWidth() / 2, 5);
    }
    // Chained to the section's right edge, so these two calls have to follow the move above.
    undoButton->setBounds (presetSection->getRight() + 4, 4, 20, 20);
    redoButton->setBounds (undoButton->getRight(), 4, 20, 20);

    const int timeBase = (int) params.getProperty (id::timebase);

    // Envelope area and the strip under it.
    envelopeEditor->setBounds (0, topH, leftW, juce::jmax (0, mid - rangeH));
    const int stripY = topH + mid - rangeH;
    const auto centredSlider = [rangeH, stripY] (int x, int width)
    {
        return juce::Rectangle<int> (x, stripY + (rangeH - 10) / 2, juce::jmax (0, width), 10);
    };

    // At time base 0 the slider has the strip to itself, less 2 pixels at each end; the grid box
    // and the snap button keep the bounds they had.
    if (timeBase == 0)
    {
        visibleRangeSlider->setBounds (centredSlider (2, leftW - 4));
    }
    else
    {
        // Cut from the right inwards: at leftW 514 the grid cell starts at 486 and the snap button
        // at 468, and after the 2 pixel gaps the slider runs from 2 to 466.
        juce::Rectangle<int> strip (0, stripY, leftW, rangeH);
        auto gridCell = strip.removeFromRight (juce::jmin (28, strip.getWidth()));
        // reduced (1) takes 2 pixels off each dimension, so a cell under 3 is given an empty size
        // instead.
        timeGridBox->setBounds (gridCell.getWidth() < 3 || gridCell.getHeight() < 3 ? gridCell.withSize (0, 0)
                                                                                    : gridCell.reduced (1));
        snapGridButton->setBounds (strip.removeFromRight (juce::jmin (18, strip.getWidth())));
        strip.removeFromRight (juce::jmin (2, strip.getWidth()));
        strip.removeFromLeft (juce::jmin (2, strip.getWidth()));
        visibleRangeSlider->setBounds (centredSlider (strip.getX(), strip.getWidth()));
    }

    // Right column.
    ColumnCutter column { { leftW + 1, topH, rightW - 1, rest } };
    column.cut (2);
    reverbTimeLabel->setBounds (column.cut (16));
    placeCentredGroup (column.cut (16), { { timeBaseMsButton.get(), 18 }, { timeBaseBeatsButton.get(), 16 } }, 14);
    column.cut (1);
    {
        const auto r = column.cut (48);
        // Both knobs get the same rectangle, so changing which one is shown needs no new layout.
        // The three pre-delay knobs below share theirs in the same way.
        reverbTimeMsKnob->setBounds (r);
        reverbTimeBeatsKnob->setBounds (r);
    }
    column.cut (4);
    preDelayLabel->setBounds (column.cut (16));
    placeCentredGroup (column.cut (16),
                       { { preDelayBaseMsButton.get(), 18 }, { preDelayBaseMetersButton.get(), 16 }, { preDelayBaseBeatsButton.get(), 16 } },
                       14);
    column.cut (1);
    {
        const auto r = column.cut (44);
        preDelayMsKnob->setBounds (r);
        preDelayMetersKnob->setBounds (r);
        preDelayBeatsKnob->setBounds (r);
    }
    column.cut (16);
    placeCentredGroup (column.cut (16), { { dryLabel.get(), 22 }, { dryLockButton.get(), 16 } }, 16);
    dryKnob->setBounds (column.cut (44));
    placeCentredGroup (column.cut (16), { { wetLabel.get(), 22 }, { wetLockButton.get(), 16 } }, 16);
    wetKnob->setBounds (column.cut (44));
    // A juce::Label keeps 5 pixels free at each side by default, which would leave 12 of these 22
    // for the text.
    dryLabel->setBorderSize ({ 0, 0, 0, 0 });
    wetLabel->setBorderSize ({ 0, 0, 0, 0 });

    // Tab strip.
    const int numOut = (int) params.getProperty (id::numoutch);
    const int tabY = H - tabH;
    for (size_t i = 0; i < tabButtons.size(); ++i)
    {
        auto& tab = *tabButtons[i];
        tab.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        // Side insets go where two tabs meet; the outer ends of the row stay flush.
        tab.insetLeft = i != 0;
        tab.insetRight = i != tabButtons.size() - 1;
        tab.insetTop = tab.insetBottom = true;
    }
    {
        const bool mono = numOut == 1;
        // Rounding up and down by turns keeps the widths whole, and the last tab, marked -1,
        // absorbs the remainder. With leftW 514, q is 102.8 and the tabs are 103, 102, 103, 102
        // and 104 wide; in mono q is 128.5, giving 129, 128, 128 and 129.
        const float q = (float) leftW * (mono ? 0.25f : 0.2f);
        const int up = (int) std::ceil (q), down = (int) std::floor (q);
        std::vector<std::pair<TarvexTabButton*, int>> order;
        if (mono)
        {
            // Parked outside the editor, where neither the tab nor its highlight from paint() can
            // be seen.
            tabButtons[3]->setBounds (-10, -10, 4, 4);
            order = { { tabButtons[0].get(), up }, { tabButtons[1].get(), down }, { tabButtons[2].get(), down }, { tabButtons[4].get(), -1 } };
        }
        else
        {
            order = { { tabButtons[0].get(), up }, { tabButtons[1].get(), down }, { tabButtons[2].get(), up }, { tabButtons[3].get(), down }, { tabButtons[4].get(), -1 } };
        }
        int x = 0;
        for (auto& [tab, width] : order)
        {
            // Limiting each width to what is left keeps the row from running past leftW.
            const int left = juce::jmax (0, leftW - x);
            const int w = width < 0 ? left : juce::jmin (width, left);
            tab->setBounds (x, tabY, w, tabH);
            x += w;
        }
    }

    // Bottom band: labels 14 high over knobs 44 high, in the band's upper part.
    const int bandTop = topH + mid;
    const int bandH = juce::jmax (0, tabY - bandTop);
    // 58 is a label plus a knob. In a full band bandH is 88 - 20 = 68, so top lies (68 - 6 - 58) /
    // 2 = 2 below bandTop and the knobs end 8 above the tabs.
    const int top = bandTop + (bandH - juce::jmin (bandH, 6) - 58) / 2;
    const int kt = top + 14;
    const auto pair = [top, kt] (juce::Component& label, juce::Component& knob, int x, int w, int knobX, int knobW, int knobH)
    {
        label.setBounds (x, top, w, 14);
        knob.setBounds (knobX, kt, knobW, knobH);
    };
    const auto col = [&pair] (juce::Component& label, juce::Component& knob, int x, int w, int knobH = 44)
    {
        pair (label, knob, x, w, x, w, knobH);
    };

    // Main tab: reflections fixed on the left, body anchored at the middle.
    const int half = leftW / 2;
    reflectionsTitle->setBounds (0, top, 90, 12);
    reflectionsTypeLabel->setBounds (18, top + 29, 30, 14);
    reflectionsTypeBox->setBounds (45, top + 29, 50, 14);
    col (*roomSizeLabel, *roomSizeKnob, 110, 60);
    col (*reflectionsLevelLabel, *reflectionsLevelKnob, 174, 60);
    bodyTitle->setBounds (half, top, 60, 12);
    variationButton->setBounds (half + 27, top + 28, 56, 16);
    col (*densityLabel, *densityKnob, half + 100, 60);
    col (*volumeLabel, *volumeKnob, half + 170, 60);

    // Freqs tab: three groups with equal margins (base width 514).
    {
        const int group1 = 170, group2 = 132, group3 = 132;
        // Six margins, one on each side of three groups, hence two between neighbours. At leftW
        // 514 the margin is (514 - 434) / 6 = 13 and the groups start at 13, 209 and 367. The
        // group widths must match the columns placed below, as in 16 + 45 + 36 + 35 = 132.
        const int margin = juce::jmax (0, (leftW - group1 - group2 - group3) / 6);
        int x = margin;
        col (*lowCutLabel, *lowCutKnob, x, 44);
        col (*lowCutPolesLabel, *lowCutPolesKnob, x + 44, 36, 36);
        col (*highCutLabel, *highCutKnob, x + 90, 44);
        col (*highCutPolesLabel, *highCutPolesKnob, x + 134, 36, 36);
        x += group1 + 2 * margin;
        // 16 high from kt + 10, so its middle is level with that of the 36 high knobs.
        peqAEnableButton->setBounds (x, kt + 10, 16, 16);
        col (*peqAFreqLabel, *peqAFreqKnob, x + 16, 45);
        col (*peqAGainLabel, *peqAGainKnob, x + 61, 36, 36);
        col (*peqABandwidthLabel, *peqABandwidthKnob, x + 97, 35, 36);
        x += group2 + 2 * margin;
        peqBEnableButton->setBounds (x, kt + 10, 16, 16);
        col (*peqBFreqLabel, *peqBFreqKnob, x + 16, 45);
        col (*peqBGainLabel, *peqBGainKnob, x + 61, 36, 36);
        col (*peqBBandwidthLabel, *peqBBandwidthKnob, x + 97, 35, 36);
    }

    // Effects tab: chorus, phase distortion, saturation, crossovers; the
    // base positions, with any extra width shared out as equal margins.
    {
        const int extra = leftW - 514;
        const auto groupX = [extra] (int baseX, int index)
        {
            // Each group gets an eighth of the extra width on both sides, so the shifts are 1, 3,
            // 5 and 7 eighths: at leftW 594 extra is 80 and the groups move by 10, 30, 50 and 70.
            // Multiplying before dividing keeps the rounding loss under a pixel.
            return baseX + extra * (2 * index + 1) / 8;
        };
        int x = groupX (20, 0);
        chorusEnableButton->setBounds (x, kt + 10, 16, 16);
        // The label spans button and knob together, 16 + 50 = 66, which is why this uses pair and
        // not col.
        pair (*chorusFreqLabel, *chorusFreqKnob, x, 66, x + 16, 50, 44);
        col (*chorusDepthLabel, *chorusDepthKnob, x + 66, 50);
        x = groupX (177, 1);
        phaseDistEnableButton->setBounds (x, kt + 10, 16, 16);
        pair (*phaseDistLabel, *phaseDistKnob, x, 66, x + 16, 50, 44);
        x = groupX (284, 2);
        saturationEnableButton->setBounds (x, kt + 10, 16, 16);
        pair (*saturationLabel, *saturationKnob, x, 66, x + 16, 50, 44);
        x = groupX (392, 3);
        col (*fxLowLabel, *fxLowKnob, x, 50);
        col (*fxHighLabel, *fxHighKnob, x + 50, 50);
    }

    // Stereo tab: one group of 410 pixels centred.
    {
        // 410 is where the last column ends, 340 + 70. The middle three columns touch, with 30
        // pixels free on either side of them.
        const int x = (leftW - 410) / 2;
        col (*inputXoverLabel, *inputXoverKnob, x, 70);
        col (*widthLowLabel, *widthLowKnob, x + 100, 70);
        col (*widthXoverLabel, *widthXoverKnob, x + 170, 70);
        col (*widthHighLabel, *widthHighKnob, x + 240, 70);
        col (*balanceLabel, *balanceKnob, x + 340, 70);
    }

    // Dynamics tab: detection on the left, ducking anchored to the right end.
    transientResetButton->setBounds (10, top + 3, 16, 16);
    // The two power-button labels start where their button ends, so the
    // button does not cover their first letter.
    transientsLabel->setBounds (27, top + 3, 56, 16);
    resetTailButton->setBounds (26, top + 24, 32, 32);
    inputMeter->setBounds (85, top + 10, 220, 20);
    thresholdLabel->setBounds (90, top + 32, 60, 16);
    thresholdDragLabel->setBounds (150, top + 32, 50, 16);
    lookaheadLabel->setBounds (200, top + 32, 60, 16);
    lookaheadDragLabel->setBounds (260, top + 32, 50, 16);
    // The last column ends at duck + 190, 5 pixels short of leftW. At leftW 514 duck is 319, just
    // right of the detection controls, which reach 310.
    const int duck = leftW - 195;
    duckingButton->setBounds (duck + 15, top + 12, 16, 16);
    duckingLabel->setBounds (duck + 32, top + 12, 57, 16);
    duckingMeter->setBounds (duck, top + 34, 84, 12);
    col (*duckingAmountLabel, *duckingAmountKnob, duck + 90, 50);
    col (*duckingReleaseLabel, *duckingReleaseKnob, duck + 140, 50);
    transientsLabel->setBorderSize ({ 0, 0, 0, 0 });
    duckingLabel->setBorderSize ({ 0, 0, 0, 0 });
}

// The children paint over this, so it shows wherever they leave pixels open. The order of the
// fills matters: the first covers the whole editor, and the later ones leave parts of it visible
// as dividing lines, such as the row at topH - 1 and the column at leftW.
void TarvexGUI::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int topH = juce::jmin (H, 28);
    const int rest = H - topH;
    const int lowH = juce::jmin (rest, 88);
    const int mid = rest - lowH;
    const int rightW = juce::jmin (W, 64);
    const int leftW = W - rightW;

    g.fillAll (schemeColour (colourid::backgroundbottom));

    g.setColour (schemeColour (colourid::backgroundmiddle));
    g.fillRect (0, 0, W, topH - 1);

    g.setColour (schemeColour (colourid::backgroundtop));
    g.fillRect (0, topH, leftW, juce::jmax (mid + 1, 0));
    // Overlaps the fill above so that no seam shows, and stops 20 pixels from the bottom, the
    // height of the tabs, so the tab row keeps the first fill.
    g.fillRect (0, H - lowH - 1, leftW, lowH - juce::jmin (lowH, 20) + 1);
    // A selected tab gets two rows in the band's colour across its top edge: the last row of the
    // band and the first one behind the tab.
    for (const auto& tab : tabButtons)
        if (tab != nullptr && tab->getToggleState())
            g.fillRect (tab->getX(), tab->getY() - 1, tab->getWidth(), 2);
    g.fillRect (leftW + 1, topH, rightW - 1, rest);

    if ((int) params.getProperty (id::enveditmode) == 0)
    {
        g.setColour (schemeColour (colourid::backgroundmiddle));
        // The same x as half in resized(), so the line stands where the body controls begin. It
        // runs from 4 below the band's top to 8 above the tabs.
        const float x = (float) (leftW / 2);
        g.drawLine (x, (float) (H - lowH + 4), x, (float) (H - 28), 1.0f);
    }
}
