/*
 * Turns a block of input into reverb in place, with reset requests and silence holds carried out
 * as fades. process cuts the block at the split positions, processSpan runs the reset state
 * machine and cuts spans into chunks that end where a state ends, and processChunk does the audio
 * work. A chunk first goes into the input history, then the output is cleared and each live slot's
 * segments read the history back at their own lookback, convolve and add to the sum. Effects run
 * either inside each slot or once on the sum, using slot 0's processors. The history's write
 * position moves only after the slots have run, so lookbacks count from the start of the current
 * chunk.
 */
#include "reverb/engine/ReverbEngine.h"

#include "reverb/engine/SilenceShortcuts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace hvk
{

// A polynomial in Horner form, for y from 0 to 1. It gives exactly 0 at 0, and its coefficients
// add up to about 1, so the fades end at silence and at unity gain. In between it stays low for
// long: 0.5 gives about 0.031.
float ReverbEngine::fadeCurve (float y)
{
    return y * (0.010115712f + y * (0.0052235373f + y * (0.23429306f + y * (-1.0153723f + y * (3.5230207f + y * (-4.784208f + y * 3.026927f))))));
}

// Both channels are overwritten with the result. The first split position ends the first span, and
// every span after it starts with a reset. With 512 samples and positions 128, 128, 300 the spans
// are 0 to 128, 128 to 300 and 300 to 512; the duplicate makes an empty span and is skipped.
void ReverbEngine::process (float* left, int leftCount, float* right, int rightCount,
                            const int32_t* positions, int splitCount)
{
    // The engine's arithmetic never needs denormals; a decaying tail must not
    // fall into them.
    juce::ScopedNoDenormals noDenormals;

    const int n = leftCount;
    // A pending reset belongs to the first span; an empty block drops it.
    const bool pending = resetPending;
    resetPending = false;
    if (numChannels < 1 || left == nullptr || n <= 0)
        return;
    // A right channel that is absent or shorter than the left is dropped for the whole block, so
    // later code may index both channels up to n.
    if (numChannels < 2 || right == nullptr || rightCount < n)
        right = nullptr;
    auto view = [&] (int start, int end)
    {
        ChannelView v;
        v.left = left != nullptr ? left + start : nullptr;
        v.leftCount = end - start;
        v.right = right != nullptr ? right + start : nullptr;
        v.rightCount = right != nullptr ? end - start : 0;
        return v;
    };

    // Without split positions the whole block is the first span. A first position of 0 leaves that
    // span empty, and the pending reset is then covered by the next span, which resets anyway.
    const int firstEnd = splitCount > 0 ? std::clamp (positions[0], 0, n) : n;
    if (firstEnd > 0)
        processSpan (view (0, firstEnd), pending);
    int start = firstEnd;
    for (int i = 1; i <= splitCount; ++i)
    {
        const int e = i < splitCount ? std::clamp (positions[i], 0, n) : n;
        if (e > start)
            processSpan (view (start, e), true);
        // Taking the maximum keeps start from moving back when positions are out of order, so no
        // sample is processed twice.
        start = std::max (start, e);
    }

    // Runs once over the whole block after all spans, so it also smooths over nothing of the span
    // limits: its input already contains the reset fades.
    if (outputAllpassEnabled)
        outputAllpass.process (left, n, right, right != nullptr ? n : 0, numChannels);
}

// The samples in the rings are left as they are. With the high-water mark at 0, readHistory treats
// them all as unwritten and returns zeros, which makes the clearing cheap. engineClock is not
// touched, so it keeps rising while streamPosition starts again.
void ReverbEngine::clearHistory()
{
    for (int c = 0; c < numChannels; ++c)
    {
        inputHistory[c].writePos = 0;
        inputHistory[c].highWater = 0;
    }
    streamPosition = 0;
    silentRun = 0;
    // The grid of a hand-over under way starts again with the history.
    dropPrimeAhead();
}

void ReverbEngine::resetActiveSlots()
{
    for (int s = 0; s < numSlots; ++s)
        resetSlot (s);
    updateLiveCount();
}

// resetState is 0 in normal running, 1 while fading out, 2 while held silent and 3 while fading
// in. A reset goes 0, 1, 3, 0; a hold stops at 2 until holdSilent is dropped. A reset that arrives
// in any state but 0 starts nothing new, because a fade is already under way or the release will
// clear everything.
void ReverbEngine::processSpan (ChannelView span, bool reset)
{
    // Release from the hold: output is already zero here, so history and slots can be cleared
    // without a fade-out first.
    if (resetState == 2 && ! holdSilent)
    {
        clearHistory();
        resetActiveSlots();
        resetState = 3;
        fadeCounter = 0;
        stateSamplesLeft = fadeInLength;
    }
    else if (resetState == 0 && (holdSilent || reset))
    {
        resetState = 1;
        fadeCounter = 0;
        stateSamplesLeft = fadeOutLength;
    }

    int remaining = span.leftCount;
    float* l = span.left;
    float* r = numChannels == 2 ? span.right : nullptr;
    if (l == nullptr)
        return;
    while (remaining > 0)
    {
        // Chunks never exceed the prepared block size, so scratch never grows here.
        int c = std::min (remaining, (int) blockSize);
        // A negative stateSamplesLeft means that no state is timed. Otherwise the chunk is cut at
        // the state's end, so one resetState holds for a whole chunk. With 100 samples of fade-in
        // left, a 512-sample span and a blockSize of 256, the chunks are 100, 256 and 156.
        if (stateSamplesLeft >= 0)
        {
            c = std::min (c, (int) stateSamplesLeft);
            stateSamplesLeft -= c;
        }

        // A state of length zero gives c = 0: nothing is processed, but the transition below still
        // happens and the loop goes on.
        if (c > 0)
        {
            processChunk (l, r, c);
            l += c;
            if (r != nullptr)
                r += c;
            remaining -= c;
        }

        if (stateSamplesLeft == 0)
        {
            if (resetState == 3)
            {
                resetState = 0;
                stateSamplesLeft = -1;
            }
            else if (resetState == 1)
            {
                // holdSilent is looked at when the fade-out ends, not when it began, so a hold
                // dropped during the fade turns into a plain reset. One raised during a fade-in
                // waits until a later span begins in state 0.
                if (holdSilent)
                {
                    resetState = 2;
                    stateSamplesLeft = -1;
                }
                else
                {
                    clearHistory();
                    resetActiveSlots();
                    resetState = 3;
                    fadeCounter = 0;
                    stateSamplesLeft = fadeInLength;
                }
            }
            else
                stateSamplesLeft = -1;
        }
    }
}

// Fills dest with c samples per channel, starting lookback samples before the write position. It
// must run after the chunk is stored and before writePos moves, so that a lookback of 0 returns
// the current chunk.
void ReverbEngine::readHistory (int64_t lookback, AlignedBuffer* dest, int c) const
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const SampleRing& ring = inputHistory[ch];
        float* out = dest[ch].data;
        // A segment that starts beyond the history's reach, or a read ahead of
        // the input, hears silence rather than wrapped input.
        if (ring.size == 0 || lookback < 0 || lookback > (int64_t) ring.size - c)
        {
            std::memset (out, 0, sizeof (float) * (size_t) c);
            continue;
        }
        // At most two runs (the ring wraps once); in each, what lies at or
        // above the high-water mark has not been written and reads as zero.
        int idx = ring.wrap ((int64_t) ring.writePos - lookback);
        // Take a ring of 1000, writePos 100, a lookback of 300 and c of 256, with highWater at 356
        // because the ring has not wrapped yet. Reading starts at 800: the first run of 200 lies
        // above the mark and becomes zeros, the second copies samples 0 to 55.
        for (int k = 0; k < c;)
        {
            const int run = std::min (c - k, ring.size - idx);
            const int written = std::clamp (ring.highWater - idx, 0, run);
            std::memcpy (out + k, ring.data.get() + idx, sizeof (float) * (size_t) written);
            std::memset (out + k + written, 0, sizeof (float) * (size_t) (run - written));
            k += run;
            idx = ring.wrap (idx + run);
        }
    }
}

// The order of steps matters: fade-in gain, silence count, history write, clearing of the output,
// slots, summed effects, effect fades, positions, fade-out gain. The input and output share one
// buffer, so the input must be in the history before the buffer is cleared.
void ReverbEngine::processChunk (float* l, float* r, int c)
{
    float* out[2] = { l, r };
    const bool stereo = numChannels == 2 && r != nullptr;
    const int channels = stereo ? 2 : 1;

    // The fade-in is applied to the input, before it reaches the history, so the reverb it excites
    // is not cut off. The counter goes up before it is used, so the last sample of the fade has a
    // gain of about 1.
    if (resetState == 3)
    {
        for (int k = 0; k < c; ++k)
        {
            ++fadeCounter;
            const float x = std::min ((float) fadeCounter / (float) fadeInLength, 1.0f);
            const float g = fadeCurve ((3.0f - 2.0f * x) * x * x);
            for (int ch = 0; ch < channels; ++ch)
                out[ch][k] *= g;
        }
    }

    spreadLoad.nextBlock();
    bool chunkSilent = true;
    for (int ch = 0; ch < channels; ++ch)
        chunkSilent = chunkSilent && isAllZero (out[ch], c);
    // Counts silent input including this chunk, which canSkipSilence relies on. A single non-zero
    // sample in either channel sets it back to 0.
    silentRun = chunkSilent ? silentRun + c : 0;

    for (int ch = 0; ch < channels; ++ch)
    {
        SampleRing& ring = inputHistory[ch];
        if (ring.size == 0)
            continue;
        // At most two runs: the ring wraps once.
        for (int k = 0, idx = ring.writePos; k < c;)
        {
            const int run = std::min (c - k, ring.size - idx);
            std::memcpy (ring.data.get() + idx, out[ch] + k, sizeof (float) * (size_t) run);
            k += run;
            idx = ring.wrap (idx + run);
        }
        // Once the ring has wrapped, every place in it has been written and the mark stays at the
        // full size until clearHistory.
        if (ring.writePos + c >= ring.size)
            ring.highWater = ring.size;
        else
            ring.highWater = std::max (ring.highWater, ring.writePos + c);
    }

    // If a scratch buffer could not be allocated, the slots are not run for this chunk and their
    // sum stays at zero, while history and positions still advance.
    bool scratchOk = true;
    for (int ch = 0; ch < channels; ++ch)
    {
        headInput[ch].resize (c);
        tailInput[ch].resize (c);
        scratchOk = scratchOk && headInput[ch].data != nullptr && tailInput[ch].data != nullptr;
        std::memset (out[ch], 0, sizeof (float) * (size_t) c);
    }

    // Effect placement: an effect runs on the sum only when it and every
    // effect after it in the chain are constant over the tail.
    const bool w = widthConstant || ! stereo;
    const bool pd = (phaseDistConstant || ! phaseDistEnabled) && w;
    const bool sat = (saturationConstant || ! saturationEnabled) && pd;
    const bool ch = (chorusConstant || ! chorusEnabled) && sat;
    // An effect is marked in at most one of the two arrays. One that is disabled, or width without
    // a stereo pair, is in neither, which tells updateEffectPlacement to take it out.
    const bool perSlot[4] = { chorusEnabled && ! ch, phaseDistEnabled && ! pd, saturationEnabled && ! sat, stereo && ! widthConstant };
    const bool summed[4] = { chorusEnabled && ch, phaseDistEnabled && pd, saturationEnabled && sat, stereo && widthConstant };

    const int active = std::min (numSlots, (int) slots.size());
    // Effects move into the slots only once no slot's output is part of
    // another's; until then they stay where they are.
    const bool wantPerSlot = perSlot[0] || perSlot[1] || perSlot[2] || perSlot[3];
    if (! wantPerSlot || sharingIdle())
        updateEffectPlacement (perSlot, summed, active);
    const bool placedPerSlot = perSlotActive[0] || perSlotActive[1] || perSlotActive[2] || perSlotActive[3];
    updateOutputSharing (outputSharing && ! wantPerSlot && ! placedPerSlot, active);

    // Silence through convolvers at rest, with the effects running per slot
    // (fading out of the slots included) at rest too: every slot gives zeros,
    // so the sum stays as cleared and only the grids and the effects'
    // modulation move on.
    const bool effectsPerSlot = perSlotActive[0] || perSlotActive[1] || perSlotActive[2] || perSlotActive[3];
    if (scratchOk && chunkSilent && allSlotsAtRest (active, c)
        && (! effectsPerSlot || slotEffectsAtRest (active, channels, stereo)))
    {
        restedSamples += c;
        // The slots and parts visited here match those that would have been convolved, so each
        // convolver moves on by the same c samples. No slot is in a crossfade, since
        // allSlotsAtRest refuses that.
        for (int s = 0; s < active; ++s)
        {
            SegmentConvolution& seg = slots[(size_t) s]->playing();
            if (! slots[(size_t) s]->isLive() || ! seg.audible)
                continue;
            if (effectsPerSlot)
                slots[(size_t) s]->skipEffectsInSilence (perSlotActive, channels, stereo, c);
            for (int part = 0; part < (seg.hasTail ? 2 : 1); ++part)
            {
                for (int chn = 0; chn < channels; ++chn)
                    if (FastConvFade* conv = part == 0 ? seg.head (chn) : seg.tail (chn))
                        conv->skipSilence ((unsigned) c);
                skippedSamples += c;
            }
        }
    }
    else if (scratchOk)
    {
        bool fadeEnded = false;
        // Donors are convolvers that have already handled this very chunk, so the table starts
        // empty each time.
        for (auto& row : shareDonor)
            std::fill (std::begin (row), std::end (row), nullptr);
        // Slots whose effects run together: their outputs wait in slotWet,
        // and join the sum in slot order once the group's effects have run.
        const bool grouped = effectsPerSlot && slotGroupsReady && slotGroupsFlag().load (std::memory_order_relaxed);
        ReverbEngineSlot* group[ChorusProcessor::maxGroup];
        int grouping = 0;
        auto addToOutput = [&] (AlignedBuffer* wet)
        {
            for (int chn = 0; chn < channels; ++chn)
            {
                const float* src = wet[chn].data;
                float* dst = out[chn];
                for (int k = 0; k < c; ++k)
                    dst[k] += src[k];
            }
        };
        auto flushGroup = [&]
        {
            runSlotEffects (group, grouping, c, channels, stereo);
            for (int g = 0; g < grouping; ++g)
                addToOutput (&slotWet[2 * g]);
            grouping = 0;
        };
        for (int s = 0; s < active; ++s)
        {
            ReverbEngineSlot& slot = *slots[(size_t) s];
            if (! slot.isLive())
                continue;
            // The slot's output gathers in headInput (or its place in the
            // group) when effects run on it, and goes straight into the output
            // when none does; tailInput is each part's work buffer.
            float* sum[2] = { out[0], out[1] };
            if (effectsPerSlot)
                for (int chn = 0; chn < channels; ++chn)
                {
                    // A group place is taken only when the slot turns out audible, so a slot that
                    // adds nothing leaves its place to the next one, which clears it again.
                    sum[chn] = grouped ? slotWet[2 * grouping + chn].data : headInput[chn].data;
                    std::memset (sum[chn], 0, sizeof (float) * (size_t) c);
                }
            bool audible = false;
            if (slot.playing().audible)
            {
                runSegment (slot.playing(), slot, tailInput, sum, c, channels, stereo,
                            slot.fading ? slot.fadePosition : -1, -1);
                audible = true;
            }
            if (slot.fading)
            {
                if (slot.incoming().audible)
                {
                    runSegment (slot.incoming(), slot, tailInput, sum, c, channels, stereo, slot.fadePosition, 1);
                    audible = true;
                }
                // Moves on only after both segments have used the same fadePosition; otherwise
                // their gains would not add up to one.
                slot.fadePosition += c;
                if (slot.fadePosition >= slotFadeLength)
                {
                    slot.finishFade();
                    fadeEnded = true;
                }
            }
            if (! audible || ! effectsPerSlot)
                continue;
            if (grouped)
            {
                // A full group is flushed at once because slotWet has no place for a further slot.
                // What is left over is flushed after the loop.
                group[grouping++] = &slot;
                if (grouping == ChorusProcessor::maxGroup)
                    flushGroup();
                continue;
            }

            runEffects (slot, headInput[0].data, stereo ? headInput[1].data : nullptr, c, channels, perSlotActive);
            addToOutput (headInput);
        }
        if (grouping > 0)
            flushGroup();
        if (fadeEnded)
            updateLiveCount();
    }

    // Slot 0's processors serve the whole sum here, whether or not that slot is live. This also
    // runs after a skipped silent chunk, so the summed effects still ring out.
    if (! slots.empty() && slots[0] != nullptr)
        runEffects (*slots[0], out[0], stereo ? out[1] : nullptr, c, channels, summedActive);
    // Must follow every effect run of this chunk, because runEffect works on copies of the fades
    // and expects the originals unchanged.
    advanceEffectFades (c);

    for (int chn = 0; chn < numChannels; ++chn)
        if (inputHistory[chn].size > 0)
            inputHistory[chn].writePos = inputHistory[chn].wrap (inputHistory[chn].writePos + c);
    streamPosition += c;
    engineClock += c;

    // The fade-out is applied to the finished output, so tails are faded together with new sound.
    // The gain reaches 0 on the last sample, after which processSpan can clear the history
    // unheard.
    if (resetState == 1)
    {
        for (int k = 0; k < c; ++k)
        {
            ++fadeCounter;
            const float x = std::max (1.0f - (float) fadeCounter / (float) fadeOutLength, 0.0f);
            const float g = fadeCurve ((3.0f - 2.0f * x) * x * x);
            for (int chn = 0; chn < channels; ++chn)
                out[chn][k] *= g;
        }
    }
    else if (resetState == 2)
    {
        // While held silent, the engine still runs and only its output is discarded.
        for (int chn = 0; chn < channels; ++chn)
            std::memset (out[chn], 0, sizeof (float) * (size_t) c);
    }
}

// Convolves one segment's head and, if it has one, its tail, and adds them to sum. fadeFrom is the
// position in the slot's crossfade, or -1 outside one; a positive fadeDirection marks the incoming
// segment. work is overwritten by each part that reads its input.
void ReverbEngine::runSegment (SegmentConvolution& seg, const ReverbEngineSlot& slot, AlignedBuffer* work,
                               float* const* sum, int c, int channels, bool stereo, int fadeFrom, int fadeDirection)
{
    auto crossfeed = [&] (AlignedBuffer* buf)
    {
        if (! stereo || slot.inputCrossfeed == 0.0f)
            return;
        const float a = slot.inputCrossfeed * 0.5f;
        float* bl = buf[0].data;
        float* br = buf[1].data;
        for (int k = 0; k < c; ++k)
        {
            // Both samples are saved first, since each output needs the two unmixed inputs.
            const float x = bl[k], y = br[k];
            bl[k] = crossfed (x, y, a);
            br[k] = crossfed (y, x, a);
        }
    };
    // Adds a part's output into the slot's sum, with the crossfade's gain
    // while one runs: the incoming segment rises, the playing one falls.
    auto accumulate = [&] (const float* src, float* dst)
    {
        for (int k = 0; k < c; ++k)
        {
            // The two segments' weights add up to 1. With fadeFrom at 100 and a step of 0.0025,
            // the first sample takes 0.25 of the incoming segment and 0.75 of the playing one.
            const float w = std::min ((float) (fadeFrom + k) * slotFadeStep, 1.0f);
            dst[k] += src[k] * (fadeDirection > 0 ? w : 1.0f - w);
        }
    };

    const int parts = seg.hasTail ? 2 : 1;
    // A head whose output is shared rests only with all the others.
    const bool shared = seg.outputSharedUntil > engineClock;
    for (int part = 0; part < parts; ++part)
    {
        if (! shared && canSkipSilence (seg, part, c))
        {
            for (int chn = 0; chn < channels; ++chn)
                if (FastConvFade* conv = part == 0 ? seg.head (chn) : seg.tail (chn))
                    conv->skipSilence ((unsigned) c);
            skippedSamples += c;
            continue;
        }
        const int64_t lookback = part == 0 ? seg.headLookback : seg.tailLookback;
        // Input read whole from the history is named by its time, so that the
        // next part of the same partition size on the same grid (the next
        // segment, reading the same periods later) copies their spectra.
        const bool named = inputSharing && lookback >= 0 && lookback <= historyReach();
        // Crossfeed changes the signal that is transformed, so its amount goes along with the time
        // as part of the input's name.
        const float tag = stereo ? slot.inputCrossfeed : 0.0f;
        // A delayed part whose periods the history holds until it transforms
        // them (two partitions on) reads them from there, once a period.
        bool needsInput = ! named;
        for (int chn = 0; chn < channels && named; ++chn)
        {
            FastConvFade* conv = part == 0 ? seg.head (chn) : seg.tail (chn);
            if (conv == nullptr || conv->isSilent())
                continue;
            // For a partition of 1024, a lookback of 3000 and a chunk of 256 this is 3000 + 2048 +
            // 256 = 5304 samples. The convolver may rely on the history only if the ring is at
            // least that long.
            const int64_t span = lookback + 2 * (int64_t) conv->getPartitionSize() + c;
            conv->setHistoryReader (&ReverbEngine::readStream, &streamTaps[chn]);
            conv->setRingCover (ringCover);
            conv->shareInput (streamPosition - lookback, tag,
                              shareDonor[chn][std::countr_zero ((unsigned) conv->getPartitionSize()) & 31],
                              span <= (int64_t) historySize());
            needsInput = needsInput || conv->needsInput();
        }
        if (needsInput)
        {
            // One convolver that needs input is enough to read all channels, because crossfeed
            // mixes both.
            readHistory (lookback, work, c);
            crossfeed (work);
        }
        for (int chn = 0; chn < channels; ++chn)
        {
            FastConvFade* conv = part == 0 ? seg.head (chn) : seg.tail (chn);
            if (conv == nullptr || conv->isSilent())
                continue;
            float* buf = work[chn].data;
            // The table is indexed by the power of two of the partition size: 256 gives 8. The
            // mask keeps the index below 32 even for a size of 0, where the count is 32.
            const FastConvFade*& donor = shareDonor[chn][std::countr_zero ((unsigned) conv->getPartitionSize()) & 31];
            // Outside a crossfade the output goes straight into the sum.
            if (fadeFrom < 0)
                conv->processAdding (FloatSpan { buf, c }, sum[chn], (unsigned) c);
            else
            {
                // Convolved in place, since the crossfade gain must be applied before the result
                // joins the sum.
                conv->process (FloatSpan { buf, c }, buf, (unsigned) c);
                accumulate (buf, sum[chn]);
            }
            // Registered only after processing, when later parts of this chunk can use what it has
            // computed.
            if (named)
                donor = conv;
        }
    }
}

// Moves each effect between three places: 0 is off, 1 is inside the slots, 2 is on the sum. A move
// fades the effect out where it is, clears the processors at the new place, lets them warm up
// unheard and then fades in. This takes many calls, so it must be called again for each chunk with
// the current wishes.
void ReverbEngine::updateEffectPlacement (const bool perSlot[4], const bool summed[4], int activeSlots)
{
    for (int e = 0; e < 4; ++e)
    {
        auto& fade = effectFade[e];
        const int want = perSlot[e] ? 1 : (summed[e] ? 2 : 0);
        int place = perSlotActive[e] ? 1 : (summedActive[e] ? 2 : 0);
        if (place == want && ! settleEffectsAtOnce)
        {
            if (want != 0 && effectWarmup[e] <= 0)
                fade.head (true);
            continue;
        }
        if (place != 0 && ! settleEffectsAtOnce)
        {
            // Out of the old place first; it keeps running until it is unheard.
            fade.head (false);
            // Still heard at the old place, so the effect keeps its place and the move is tried
            // again with the next chunk.
            if (! fade.isAtA())
                continue;
        }
        if (want != 0 && want != place)
        {
            // Only processors that are about to start are cleared, so old sound in their delay
            // lines or filters is not heard. On the sum that is slot 0 alone.
            bool mask[4] = {};
            mask[e] = true;
            if (want == 1)
                for (int s = 0; s < activeSlots; ++s)
                    slots[(size_t) s]->clearEffects (mask);
            else if (! slots.empty())
                slots[0]->clearEffects (mask);
        }
        perSlotActive[e] = want == 1;
        summedActive[e] = want == 2;
        if (settleEffectsAtOnce)
        {
            // With settleEffectsAtOnce the effect is fully on or off straight away, with no fade
            // and no warm-up. The flag holds for one call.
            fade.jumpTo (want != 0);
            effectWarmup[e] = 0;
        }
        else
        {
            fade.jumpTo (false);
            effectWarmup[e] = want != 0 ? effectWarmupLength : 0;
        }
    }
    settleEffectsAtOnce = false;
}

// Steps each placed effect once per chunk, however many slots used it. The fade waits until the
// warm-up has run out, and updateEffectPlacement then turns it towards on.
void ReverbEngine::advanceEffectFades (int c)
{
    for (int e = 0; e < 4; ++e)
    {
        if (! perSlotActive[e] && ! summedActive[e])
            continue;
        if (effectWarmup[e] > 0)
            effectWarmup[e] = std::max (0, effectWarmup[e] - c);
        else
            effectFade[e].advance (c);
    }
}

// A single live slot that is crossfading, or whose head or tail can still sound, keeps all slots
// from resting.
bool ReverbEngine::allSlotsAtRest (int active, int c) const noexcept
{
    for (int s = 0; s < active; ++s)
    {
        const ReverbEngineSlot& slot = *slots[(size_t) s];
        if (! slot.isLive())
            continue;
        const SegmentConvolution& seg = slot.playing();
        if (slot.fading || ! canSkipSilence (seg, 0, c) || (seg.hasTail && ! canSkipSilence (seg, 1, c)))
            return false;
    }
    return true;
}

// Slots without an audible segment are passed over, as they are when the silent chunk is skipped.
bool ReverbEngine::slotEffectsAtRest (int active, int channels, bool stereo) const
{
    for (int s = 0; s < active; ++s)
    {
        const ReverbEngineSlot& slot = *slots[(size_t) s];
        if (slot.isLive() && slot.playing().audible && ! slot.effectsRestInSilence (perSlotActive, channels, stereo))
            return false;
    }
    return true;
}

bool ReverbEngine::canSkipSilence (const SegmentConvolution& seg, int part, int c) const noexcept
{
    // The part reads the input `lookback` samples late; its convolvers are at
    // rest once that input has been silent for longer than each one reaches.
    if (! silenceShortcutsEnabled() || silentRun < c)
        return false;
    const int64_t lookback = std::max<int64_t> (0, part == 0 ? seg.headLookback : seg.tailLookback);
    for (int chn = 0; chn < numChannels; ++chn)
    {
        const FastConvFade* conv = part == 0 ? seg.head (chn) : seg.tail (chn);
        if (conv == nullptr)
            continue;
        // silentRun already includes this chunk, hence the c. With c of 256, a lookback of 1000
        // and a reach of 4096, the input must have been silent for 5352 samples. A convolver that
        // is fading is never skipped.
        if (conv->isFading() || silentRun < (int64_t) c + lookback + conv->silenceReach())
            return false;
    }
    return true;
}

void ReverbEngine::runEffects (ReverbEngineSlot& slot, float* l, float* r, int c, int channels, const bool placed[4])
{
    for (int e = 0; e < 4; ++e)
        if (placed[e] && (e != ReverbEngineSlot::widthEffect || r != nullptr))
            runEffect (slot, l, r, c, channels, e);
}

// Does for a group what runEffects does for one slot, but takes one effect across all slots before
// the next. Each slot still meets its effects in the same order. count may be below maxGroup in
// the last group of a chunk.
void ReverbEngine::runSlotEffects (ReverbEngineSlot* const* group, int count, int c, int channels, bool stereo)
{
    float* bands[4 * ChorusProcessor::maxGroup];
    for (int i = 0; i < 4 * ChorusProcessor::maxGroup; ++i)
        bands[i] = groupBands[i].data;
    for (int e = 0; e < 4; ++e)
    {
        if (! perSlotActive[e] || (e == ReverbEngineSlot::widthEffect && ! stereo))
            continue;
        // An effect that is warming up or fading needs the dry mix that runEffect provides, so it
        // leaves the group path and runs slot by slot at the end of the loop.
        const bool fading = ! effectFade[e].isAtB() || effectWarmup[e] > 0;
        if (e == ReverbEngineSlot::chorusEffect && stereo && ! fading)
        {
            ChorusProcessor* choruses[ChorusProcessor::maxGroup];
            ChannelSpan spans[ChorusProcessor::maxGroup][2];
            const ChannelSpan* spanOf[ChorusProcessor::maxGroup];
            float* delays[2 * ChorusProcessor::maxGroup];
            float* lines[2 * ChorusProcessor::maxGroup];
            for (int g = 0; g < count; ++g)
            {
                choruses[g] = &group[g]->chorus;
                for (int chn = 0; chn < 2; ++chn)
                {
                    spans[g][chn] = { slotWet[2 * g + chn].data, c };
                    delays[2 * g + chn] = chorusDelays[2 * g + chn].data;
                    lines[2 * g + chn] = chorusLines[2 * g + chn].data;
                }
                spanOf[g] = spans[g];
            }
            ChorusProcessor::processGroup (choruses, spanOf, count, delays, lines, bands);
            continue;
        }
        if (e == ReverbEngineSlot::phaseDistortionEffect && stereo && ! fading)
        {
            PhaseDistortionChannel* pairs[ChorusProcessor::maxGroup];
            float* left[ChorusProcessor::maxGroup];
            float* right[ChorusProcessor::maxGroup];
            for (int g = 0; g < count; ++g)
            {
                pairs[g] = group[g]->phaseDistortion;
                left[g] = slotWet[2 * g].data;
                right[g] = slotWet[2 * g + 1].data;
            }
            PhaseDistortionChannel::processStereoGroup (pairs, left, right, count, c, bands);
            continue;
        }
        if (e == ReverbEngineSlot::saturationEffect && ! fading)
        {
            SaturationProcessor* saturations[ChorusProcessor::maxGroup];
            ChannelSpan spans[ChorusProcessor::maxGroup][2];
            const ChannelSpan* spanOf[ChorusProcessor::maxGroup];
            for (int g = 0; g < count; ++g)
            {
                saturations[g] = &group[g]->saturation;
                // In mono the second span is null with a length of 0, as slotWet holds only one
                // channel per slot then.
                for (int chn = 0; chn < 2; ++chn)
                    spans[g][chn] = { chn < channels ? slotWet[2 * g + chn].data : nullptr, chn < channels ? c : 0 };
                spanOf[g] = spans[g];
            }
            float* oversampled[2 * ChorusProcessor::maxGroup];
            for (int i = 0; i < 2 * ChorusProcessor::maxGroup; ++i)
                oversampled[i] = groupOversampled[i].data;
            SaturationProcessor::processGroup (saturations, spanOf, count, channels, bands, oversampled,
                                               groupLevels.data);
            continue;
        }
        if (e == ReverbEngineSlot::widthEffect && ! fading)
        {
            StereoWidthBalance* stages[ChorusProcessor::maxGroup];
            float* left[ChorusProcessor::maxGroup];
            float* right[ChorusProcessor::maxGroup];
            for (int g = 0; g < count; ++g)
            {
                stages[g] = &group[g]->width;
                left[g] = slotWet[2 * g].data;
                right[g] = slotWet[2 * g + 1].data;
            }
            StereoWidthBalance::processGroup (stages, left, right, count, c);
            continue;
        }
        for (int g = 0; g < count; ++g)
            runEffect (*group[g], slotWet[2 * g].data, stereo ? slotWet[2 * g + 1].data : nullptr, c, channels, e);
    }
}

// Runs effect e in place on one signal. r may be null for mono, but callers never ask for width
// then, so the default case has both channels.
void ReverbEngine::runEffect (ReverbEngineSlot& slot, float* l, float* r, int c, int channels, int e)
{
    const ChannelSpan spans[2] = { { l, c }, { r, r != nullptr ? c : 0 } };
    float* io[2] = { l, r };
    // While the effect fades in or out, the signal without it is kept
    // and the two are mixed.
    const bool fading = ! effectFade[e].isAtB() || effectWarmup[e] > 0;
    const int kept = std::min (channels, r != nullptr ? 2 : 1);
    if (fading)
        for (int chn = 0; chn < kept; ++chn)
            std::memcpy (effectDry[chn].data, io[chn], sizeof (float) * (size_t) c);

    switch (e)
    {
        case ReverbEngineSlot::chorusEffect:
            slot.chorus.process (spans);
            break;
        case ReverbEngineSlot::phaseDistortionEffect:
            if (channels == 2 && r != nullptr)
            {
                PhaseDistortionChannel::processStereo (slot.phaseDistortion, l, r, c);
                break;
            }
            for (int chn = 0; chn < channels; ++chn)
                if (slot.phaseDistortion[chn].dryWeight != 1.0f)
                    slot.phaseDistortion[chn].process (spans[chn].data, c);
            break;
        case ReverbEngineSlot::saturationEffect:
            slot.saturation.process (spans, channels);
            break;
        default:
            slot.width.process (l, r, c);
            break;
    }

    if (! fading)
        return;
    for (int chn = 0; chn < kept; ++chn)
    {
        const float* dry = effectDry[chn].data;
        float* y = io[chn];
        // During warm-up the effect has processed the signal, which fills its internal state, but
        // the listener gets the dry copy.
        if (effectWarmup[e] > 0)
        {
            std::memcpy (y, dry, sizeof (float) * (size_t) c);
            continue;
        }
        // A copy, so every channel and slot follows the same ramp within the chunk. At a fade
        // value of 0.25, a dry 0.8 and a processed 0.4 give 0.7.
        SmoothFade fade = effectFade[e];
        for (int k = 0; k < c; ++k)
            y[k] = dry[k] + fade.next() * (y[k] - dry[k]);
    }
}

} // namespace hvk
