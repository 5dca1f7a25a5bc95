/*
 * Mirrors a sound source across the walls of a small room and turns the resulting positions into
 * filtered, delayed reflections for two ears. findImages collects the positions, makeTap gives
 * each ear its distance, time and angle, and both tap lists are sorted by time. Gains are then
 * set, times are shifted so that the earliest reflection falls at zero, and makeVoices derives the
 * filter of each reflection. That order matters: the shift reads the second tap of the sorted
 * lists, and makeVoices needs both the gains and the shifted times.
 */
#include "reverb/engine/EarlyReflections.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

namespace
{
// A wall is the infinite line through (x, y) along (dx, dy). The point is scaled by the room size;
// the direction is not, since the projection divides by its squared length.
struct Wall
{
    float x, y, dx, dy;
};

constexpr Wall kSparse[] = {
    { -0.754254f, 0.399953f, 1.25015f, 0.0f },
    { 0.495892f, 0.399953f, -0.237531f, -1.59981f },
    { 0.258361f, -1.19986f, -1.01261f, 1.59981f },
};
constexpr Wall kNormal[] = {
    { 0.458096f, 0.336826f, 0.784789f, 0.0f },
    { -0.326693f, 0.336826f, 0.207517f, -1.13612f },
    { -0.53421f, -0.799293f, -0.937016f, -0.211185f },
    { 0.402806f, -1.01048f, -0.0552901f, 1.3473f },
};
constexpr Wall kDense[] = {
    { -0.228149f, 0.315978f, 0.56168f, 0.0f },
    { 0.33353f, 0.315978f, 0.279191f, -0.981586f },
    { 0.612721f, -0.665608f, -0.715984f, -0.282327f },
    { -0.103263f, -0.947934f, -0.511577f, 0.729917f },
    { -0.61484f, -0.218018f, 0.38669f, 0.533996f },
};

// Bounds the table on the stack and, through it, the taps per ear, matching the room reserved in
// the lists.
constexpr int kMaxPositions = 128;
constexpr float kMsPerMetre = 2.915452f; // 1 / 0.343 m per ms
constexpr float kEarOffset = 0.15f;
constexpr float kEarAxis = 0.52359879f; // 30 degrees outward
constexpr float kPi = 3.14159265f;

struct Position
{
    float x, y;
};

// Searches breadth first: each order mirrors only the positions the previous order added. The
// source lies at (0, sd/2) and the listener at (0, -sd/2), while distances here are measured from
// the origin between them. An unknown layout has no walls and returns the source alone.
int findImages (int layout, float sd, float roomSize, Position (&table)[kMaxPositions])
{
    const Wall* walls = nullptr;
    int wallCount = 0;
    switch (layout)
    {
        case 0:
            walls = kSparse;
            wallCount = 3;
            break;
        case 1:
            walls = kNormal;
            wallCount = 4;
            break;
        case 2:
            walls = kDense;
            wallCount = 5;
            break;
        default: break;
    }

    int count = 0;
    table[count++] = { 0.0f, sd / 2.0f };
    const float limit = (2.0f * roomSize) * (2.0f * roomSize);
    int begin = 0;
    for (int order = 1; order <= 5; ++order)
    {
        const int end = count;
        for (int i = begin; i < end; ++i)
        {
            const Position S = table[i];
            const float s2 = S.x * S.x + S.y * S.y;
            for (int w = 0; w < wallCount; ++w)
            {
                const float px = walls[w].x * roomSize;
                const float py = walls[w].y * roomSize;
                const float dx = walls[w].dx;
                const float dy = walls[w].dy;
                // t locates the foot of the perpendicular from S on the wall, and the image lies
                // as far beyond it. With the first kSparse wall and room size 10, the wall is y =
                // 4.0, so (0, 1.7) maps to (0, 6.3).
                const float t = ((S.x - px) * dx + (S.y - py) * dy) / (dx * dx + dy * dy);
                const Position image { 2.0f * (px + t * dx) - S.x, 2.0f * (py + t * dy) - S.y };
                const float d2 = image.x * image.x + image.y * image.y;
                // An image must lie farther out than its parent. This also stops a second
                // mirroring in the same wall, which would only return to the parent's own
                // position.
                if (d2 > s2 && d2 < limit && count < kMaxPositions)
                    table[count++] = image;
            }
        }
        if (count == end)
            break;
        begin = end;
    }
    return count;
}

// Polynomial for the arctangent, meant for r from 0 to 1; at 1 it gives 0.7852 against the exact
// 0.7854.
float atanUnit (float r)
{
    const float r2 = r * r;
    return r - 0.327622771f * r2 * r + 0.159314215f * r2 * r2 * r - 0.0464964733f * r2 * r2 * r2 * r;
}

// Direction of (m, n) from the +y axis towards +x, in [-pi, pi].
float directionOf (float m, float n)
{
    const float v = std::fabs (n);
    // The small offset keeps the division below defined when m and n are both 0.
    const float u = std::fabs (m) + 1e-10f;
    const float a = atanUnit (std::min (u, v) / std::max (u, v));
    // The ratio is kept at or below 1 by swapping the sides, which the complement to pi/2 undoes.
    // For (-1, -1) the angle 0.785 becomes 2.356 behind the listener, and the sign of m makes it
    // -2.356.
    float phi = v >= u ? a : kPi / 2.0f - a;
    if (n < 0.0f)
        phi = kPi - phi;
    return std::copysign (phi, m);
}

EarlyReflectionTap makeTap (float m, float n, float angleOffset)
{
    EarlyReflectionTap tap;
    tap.distance = std::sqrt (m * m + n * n);
    tap.timeMs = tap.distance * kMsPerMetre;
    // The sum may pass pi; that does no harm because the angle is only used through its cosine.
    // The left ear adds 30 degrees, so sound arriving from -30 degrees is on its axis.
    tap.angle = directionOf (m, n) + angleOffset;
    return tap;
}

void applyGains (std::vector<EarlyReflectionTap>& taps)
{
    for (auto& tap : taps)
    {
        const float c = std::cos (tap.angle);
        tap.gain = 1.0f / tap.distance;
        if (c < 0.0f)
            tap.gain = -tap.gain;
        // On the axis both weights are 1. Directly behind it the cardioid weight falls to 0 but
        // the broad one only to 0.25, so a reflection 4 m away gets -0.0625 there.
        tap.gainCardioid = (0.5f * c + 0.5f) * tap.gain;
        const float b = 0.25f * c + 0.75f;
        tap.gainBroad = b * b * tap.gain;
    }
}

float shelfCoefficient (float x)
{
    const float y = (x + 1.2345679f) * 0.20264237f - 0.51254284f;
    // Dividing by this sum rather than by y keeps the result finite at y = 0. For x from 0 upwards
    // the result starts near 0.184 and falls towards -1.
    return -y / (std::sqrt (2.0f * y + 1.0f) + y + 1.0f);
}

// Builds one voice per tap except the first, the direct sound. The gains are normalised so that
// the broad gains of the first 50 ms have a root of summed squares equal to level; later taps
// share the same factor.
void makeVoices (const std::vector<EarlyReflectionTap>& taps, std::vector<EarlyReflectionVoice>& voices,
                 float sampleRate, float level)
{
    voices.clear();
    if (taps.size() < 2)
        return;

    float sum = 0.0f;
    for (std::size_t i = 1; i < taps.size(); ++i)
    {
        if (taps[i].timeMs > 50.0f)
            break;
        sum += taps[i].gainBroad * taps[i].gainBroad;
    }
    float norm = 0.0f;
    if (sum > 0.0f)
    {
        float y = 1.0f / std::sqrt (sum);
        // One Newton step sharpens the reciprocal square root. For gains 0.3 and 0.4 the sum is
        // 0.25, y is 2, and the step leaves it at 2.
        y = y * -0.5f * (sum * y * y - 3.0f);
        norm = level * y;
    }

    const float h = 200.0f / sampleRate;
    const float h2 = h * h;
    for (std::size_t i = 1; i < taps.size(); ++i)
    {
        const EarlyReflectionTap& tap = taps[i];
        EarlyReflectionVoice v;
        v.start = (std::int32_t) (tap.timeMs * 0.001f * sampleRate + 0.5f);
        const float g3 = tap.gainBroad * norm;
        float g2 = tap.gainCardioid * norm;
        // The floor keeps the ratio rho above zero. A reflection from directly behind would
        // otherwise make the argument of the pole infinite and the pole NaN.
        if (std::fabs (g2) < 0.001f)
            g2 = std::copysign (0.001f, g2);
        const float rho = g3 != 0.0f ? g2 / g3 : 1.0f;
        v.pole = shelfCoefficient (1.0f / (h2 * rho));
        const float q = shelfCoefficient (rho / h2);
        const float mag = std::fabs (v.pole);
        // The tail ends where the pole's power has fallen to about 1e-6. A negligible pole leaves
        // just the two samples of gainA and gainB, and the test also avoids the logarithm of 0.
        v.length = mag < 1e-6f ? 2 : (std::int32_t) (-13.815510557964274 / std::log ((double) mag)) + 2;
        // This scaling makes the gain at zero frequency exactly g3, while high frequencies
        // approach g2. With rho = 0.5 at 48 kHz, the pole is about -0.991, q about -0.982 and
        // gainA about half of g3.
        v.gainA = (v.pole + 1.0f) / (q + 1.0f) * g3;
        v.gainB = q * v.gainA;
        const double r = -(double) v.pole;
        v.decayPowers[0] = 1.0;
        v.decayPowers[1] = r;
        v.decayPowers[2] = r * r;
        v.decayPowers[3] = std::pow (r, 3.0);
        v.decayPowers[4] = std::pow (r, 4.0);
        v.history = 0.0;
        voices.push_back (v);
    }
}
} // namespace

int countImagePositions (int layout, float preDelayMs, float roomSize)
{
    Position table[kMaxPositions];
    // Must match the spacing in generateEarlyReflections, or the two would count different images.
    const float sd = std::min (0.5f * roomSize, 0.343f * preDelayMs);
    return findImages (layout, sd, roomSize, table);
}

void generateEarlyReflections (int channels, int blockSize, int layout, EarlyReflectionVoiceList (&voiceLists)[2],
                               std::vector<EarlyReflectionTap>& leftTaps,
                               std::vector<EarlyReflectionTap>& rightTaps, float sampleRate, float preDelayMs,
                               float roomSize, float level)
{
    channels = std::clamp (channels, 0, 2);
    leftTaps.clear();
    rightTaps.clear();

    const float sd = std::min (0.5f * roomSize, 0.343f * preDelayMs);
    Position table[kMaxPositions];
    const int count = findImages (layout, sd, roomSize, table);

    for (int i = 0; i < count; ++i)
    {
        const float n = table[i].y + sd / 2.0f;
        leftTaps.push_back (makeTap (table[i].x + kEarOffset, n, kEarAxis));
        rightTaps.push_back (makeTap (table[i].x - kEarOffset, n, -kEarAxis));
    }

    auto byTime = [] (const EarlyReflectionTap& a, const EarlyReflectionTap& b)
    {
        return a.timeMs < b.timeMs;
    };
    std::sort (leftTaps.begin(), leftTaps.end(), byTime);
    std::sort (rightTaps.begin(), rightTaps.end(), byTime);
    // With no channels the taps keep their default gains and unshifted times, and the voice lists
    // stay as they were.
    if (channels == 0)
        return;

    std::vector<EarlyReflectionTap>* lists[2] = { &leftTaps, &rightTaps };
    for (int c = 0; c < channels; ++c)
        applyGains (*lists[c]);

    // Align on the first reflection (the second tap; the first is the direct
    // sound). Without a reflection there is nothing to align to.
    if (leftTaps.size() >= 2 && rightTaps.size() >= 2)
    {
        // One common shift for both ears preserves the time difference between them.
        const float t0 = std::min (leftTaps[1].timeMs, rightTaps[1].timeMs);
        for (int c = 0; c < channels; ++c)
            for (auto& tap : *lists[c])
                tap.timeMs -= t0;
    }

    float lastMs = 0.0f;
    for (auto* list : lists)
        if (! list->empty())
            lastMs = std::max (lastMs, list->back().timeMs);

    for (int c = 0; c < channels; ++c)
    {
        makeVoices (*lists[c], voiceLists[c].voices, sampleRate, level);
        voiceLists[c].blockSize = blockSize;
        // Truncating and adding 1 covers the rounded start of the last voice: 60.7 samples start
        // at 61 and give a length of 61.
        voiceLists[c].delayLength = (std::int32_t) (lastMs * 0.001f * sampleRate) + 1;
    }
}

} // namespace hvk
