#include "reverb/processor/ReverbDataController.h"

#include "tests/support/AllocationCount.h"

#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace id = hvk::id;
namespace pr = hvk::pr;
using hvk::ReverbDataController;

namespace
{
// Controller positions, as the data controller lays them out.
enum
{
    cVolume = 0,
    cDensity = 1,
    cHighCut = 2,
    cHighCutPoles = 3,
    cLowCut = 4,
    cLowCutPoles = 5,
    cPeqAFreq = 6,
    cFxMinFreq = 12,
    cChorusFreq = 14,
    cInputXover = 18,
    cBalance = 22
};

juce::ValueTree freshRoot()
{
    juce::ValueTree root (id::plugindata);
    root.appendChild (juce::ValueTree (id::params), nullptr);
    return root;
}

struct Attached
{
    juce::UndoManager undo;
    juce::ValueTree root = freshRoot();
    ReverbDataController controller;
    Attached() { controller.attachToData (nullptr, &undo, root, true); }
    juce::ValueTree params() { return root.getChildWithName (id::params); }
    juce::ValueTree envelopes() { return root.getChildWithName (id::envelopes); }
};

juce::ValueTree lastPoint (const hvk::CSplineEnvelopeController& c)
{
    const auto& points = c.pointsTree.tree;
    return points.getChild (points.getNumChildren() - 1);
}

double pointTime (const hvk::CSplineEnvelopeController& c, int index)
{
    return static_cast<double> (c.pointsTree.tree.getChild (index).getProperty (id::timems));
}
} // namespace

TEST (ReverbDataController, FreshTreeHoldsEveryDefault)
{
    Attached a;
    auto p = a.params();
    EXPECT_EQ (static_cast<int> (p[id::timegrid]), 3);
    EXPECT_FALSE (static_cast<bool> (p[id::snapgrid]));
    EXPECT_TRUE (static_cast<bool> (p[id::disperse]));
    EXPECT_TRUE (p.hasProperty (id::randomseed));
    EXPECT_EQ (static_cast<double> (p[id::reflectionsroomsize]), 10.0);
    EXPECT_EQ (static_cast<int> (p[id::reflectionsconfig]), 1);
    EXPECT_EQ (static_cast<double> (p[id::predelayms]), static_cast<double> (2.92f));
    EXPECT_EQ (static_cast<int> (p[id::predelaybase]), 0);
    EXPECT_EQ (static_cast<double> (p[id::reflectionslevel]), 0.0);
    EXPECT_EQ (static_cast<int> (p[id::timebase]), 0);
    for (const auto* name : { &id::peqaenabled, &id::peqbenabled, &id::chorusenabled, &id::phasedistenabled,
                              &id::saturationenabled, &id::usertailreset, &id::autotailreset })
    {
        ASSERT_TRUE (p.hasProperty (*name)) << name->toString();
        EXPECT_FALSE (static_cast<bool> (p[*name])) << name->toString();
    }

    auto env = a.envelopes();
    ASSERT_TRUE (env.isValid());
    auto vis = env.getChildWithName (id::visrange);
    EXPECT_EQ (static_cast<int> (vis[id::min]), 0);
    EXPECT_EQ (static_cast<int> (vis[id::max]), 1600);

    const std::pair<const juce::Identifier*, int> orders[] = {
        { &id::volume, 4 },
        { &id::density, 9 },
        { &id::highcut, 3 },
        { &id::highcutpoles, 3 },
        { &id::lowcut, 2 },
        { &id::lowcutpoles, 1 },
        { &id::peqafreq, 1 },
        { &id::peqagain, 2 },
        { &id::peqabandwidth, 3 },
        { &id::peqbfreq, 1 },
        { &id::peqbgain, 2 },
        { &id::peqbbandwidth, 3 },
        { &id::chorusfreq, 0 },
        { &id::chorusdepth, 0 },
        { &id::phasedist, 6 },
        { &id::fxminfreq, 7 },
        { &id::fxmaxfreq, 8 },
        { &id::saturationgain, 9 },
        { &id::inputxover, 6 },
        { &id::stereowidthhi, 8 },
        { &id::stereowidthlo, 8 },
        { &id::stereowidthxoverfreq, 8 },
        { &id::stereobalance, 7 },
    };
    EXPECT_EQ (env.getNumChildren(), 24); // "visrange" and 23 envelopes
    for (const auto& [type, order] : orders)
    {
        auto e = env.getChildWithName (*type);
        ASSERT_TRUE (e.isValid()) << type->toString();
        EXPECT_EQ (static_cast<int> (e[id::displayorder]), order) << type->toString();
    }
    EXPECT_EQ (static_cast<double> (a.controller.reverbTimeTree.tree[id::timems]), 1500.0);
}

TEST (ReverbDataController, DefaultCurvesAreTheNormalisedDefaults)
{
    Attached a;
    const auto& c = a.controller.controllers;
    EXPECT_EQ (c[cVolume].getNumPoints(), 4);
    EXPECT_NEAR (c[cVolume].getPoint (2).target, pr::levelRange.convertTo0to1 (-12.4f), 1e-6f);
    EXPECT_EQ (c[cDensity].getNumPoints(), 2);
    EXPECT_NEAR (c[cDensity].getPoint (0).target, pr::densityRange.convertTo0to1 (200.0f), 1e-6f);
    EXPECT_NEAR (c[cHighCut].getPoint (1).target, pr::frequencyRange.convertTo0to1 (100.0f), 1e-6f);
    EXPECT_NEAR (c[cHighCutPoles].getPoint (0).target, 0.26484f, 1e-4f);
    EXPECT_EQ (c[cLowCut].getPoint (0).target, 0.0f);
    EXPECT_NEAR (c[cPeqAFreq].getPoint (0).target, pr::frequencyRange.convertTo0to1 (250.0f), 1e-6f);
    EXPECT_NEAR (c[cFxMinFreq].getPoint (0).target, pr::frequencyRange.convertTo0to1 (25.0f), 1e-6f);
    EXPECT_NEAR (c[cChorusFreq].getPoint (0).target, pr::chorusRateRange.convertTo0to1 (1.0f), 1e-6f);
    EXPECT_NEAR (c[cInputXover].getPoint (0).target, 0.75f, 1e-6f);
    EXPECT_NEAR (c[cBalance].getPoint (0).target, 0.5f, 1e-6f);
}

TEST (ReverbDataController, EditorInstanceWritesNothingAndFollowsThePoints)
{
    Attached a;
    const auto before = a.root.createXml()->toString();
    ReverbDataController editorSide;
    editorSide.attachToData (nullptr, &a.undo, a.root, false);
    EXPECT_EQ (a.root.createXml()->toString(), before);
    EXPECT_EQ (editorSide.controllers[cVolume].getNumPoints(), 4);
    a.controller.controllers[cVolume].addPoint (700.0, 0.5f, 2.0f, 0.0f);
    EXPECT_EQ (editorSide.controllers[cVolume].getNumPoints(), 5);
}

TEST (ReverbDataController, TailResetButtonRisesOnce)
{
    Attached a;
    auto p = a.params();
    int edges = 0;
    for (bool v : { false, true, true, false })
    {
        p.setProperty (id::usertailreset, v, nullptr);
        edges += a.controller.takeUserTailResetEdge() ? 1 : 0;
    }
    EXPECT_EQ (edges, 1);
    EXPECT_FALSE (a.controller.published.userTailReset.load());
}

TEST (ReverbDataController, ReverbTimeFollowsTheVolumeEnd)
{
    Attached a;
    auto& volume = a.controller.controllers[cVolume];
    auto last = lastPoint (volume);
    last.setProperty (id::timems, 1500.05, nullptr);
    EXPECT_EQ (static_cast<double> (a.controller.reverbTimeTree.tree[id::timems]), 1500.0);
    last.setProperty (id::timems, 1600.0, nullptr);
    EXPECT_EQ (static_cast<double> (a.controller.reverbTimeTree.tree[id::timems]), 1600.0);
}

TEST (ReverbDataController, ReverbTimeFromTheHostIsLimited)
{
    Attached a;
    a.controller.reverbTimeTree.tree.setProperty (id::timems, 30000.0, nullptr);
    EXPECT_NEAR (a.controller.getVolumeEndTime(), 20000.0, 1e-6);
    a.controller.reverbTimeTree.tree.setProperty (id::timems, 0.05, nullptr);
    EXPECT_NEAR (a.controller.getVolumeEndTime(), 0.1, 1e-6);
}

TEST (ReverbDataController, ChangeReverbTimeStretchesTheTailEnvelopes)
{
    Attached a;
    auto& c = a.controller.controllers;
    const double polesBefore = pointTime (c[cHighCutPoles], 0);
    const double xoverBefore = pointTime (c[cInputXover], 0);
    a.controller.changeReverbTime (3000.0);
    EXPECT_NEAR (pointTime (c[cVolume], 2), 80.0, 1e-9); // the peak moves from 40 ms
    EXPECT_NEAR (pointTime (c[cHighCut], 1), 3000.0, 1e-9);
    EXPECT_NEAR (pointTime (c[cDensity], 1), 500.0, 1e-9);
    EXPECT_EQ (pointTime (c[cHighCutPoles], 0), polesBefore);
    EXPECT_EQ (pointTime (c[cInputXover], 0), xoverBefore);
    EXPECT_EQ (static_cast<double> (a.controller.reverbTimeTree.tree[id::timems]), 3000.0);

    a.controller.changeReverbTime (3000.05); // within 0.1 ms: nothing
    EXPECT_NEAR (pointTime (c[cVolume], 2), 80.0, 1e-9);
}

TEST (ReverbDataController, PullsTakeTheirTwelveEnvelopes)
{
    Attached a;
    auto& ctl = a.controller;
    ctl.pullReflectionSettings();
    ctl.pullEffectEnables();
    // Add a point to every envelope: each curve gains a knot.
    for (auto& c : ctl.controllers)
        c.addPoint (5000.0, 0.5f, 2.0f, 0.0f);
    std::vector<int> before;
    for (const auto& e : ctl.impulseModel.envelopes)
        before.push_back (e.knotCount);

    auto changed = [&]
    {
        int n = 0;
        for (int i = 0; i < ReverbDataController::numEnvelopes; ++i)
            n += ctl.impulseModel.envelopes[i].knotCount != before[static_cast<size_t> (i)] ? 1 : 0;
        return n;
    };
    ctl.pullReflectionSettings();
    EXPECT_EQ (changed(), 12);
    EXPECT_NE (ctl.impulseModel.envelopes[0].knotCount, before[0]); // volume belongs to both
    ctl.pullEffectEnables();
    EXPECT_EQ (changed(), 23);
}

TEST (ReverbDataController, SettingsArriveLimitedToTheirRanges)
{
    Attached a;
    auto p = a.params();
    p.setProperty (id::reflectionsroomsize, 1.0e9, nullptr);
    p.setProperty (id::predelayms, -50.0, nullptr);
    p.setProperty (id::reflectionsconfig, 77, nullptr);
    p.setProperty (id::reflectionslevel, "garbage", nullptr);
    p.setProperty (id::peqaenabled, true, nullptr);
    a.controller.pullReflectionSettings();
    const auto& s = a.controller.impulseModel.settings;
    EXPECT_EQ (s.reflectionsRoomSize, 100.0f);
    EXPECT_EQ (s.predelayMs, 0.0f);
    EXPECT_EQ (s.reflectionsConfig, 2);
    EXPECT_EQ (s.reflectionsLevel, 0.0f);
    EXPECT_TRUE (s.peqAEnabled);
}

TEST (ReverbDataController, CraftedPointsNeverReachTheModelUnbounded)
{
    Attached a;
    auto points = a.controller.controllers[cDensity].pointsTree.tree;
    points.getChild (1).setProperty (id::timems, 1.0e12, nullptr);
    points.getChild (0).setProperty (id::target, std::numeric_limits<double>::quiet_NaN(), nullptr);
    a.controller.pullReflectionSettings();
    const auto& curve = a.controller.impulseModel.envelopes[1];
    ASSERT_FALSE (curve.segments.empty());
    for (double t : { 0.0, 10.0, 5000.0, 30000.0 })
    {
        const float v = curve.getValueAt (t);
        EXPECT_TRUE (std::isfinite (v)) << t;
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
    }
}

TEST (ReverbDataController, NewSeedsRaiseRenderRequests)
{
    Attached a;
    auto p = a.params();
    a.controller.takeRenderRequest();
    a.controller.newRandomSeed();
    const auto first = static_cast<juce::int64> (p[id::randomseed]);
    EXPECT_TRUE (a.controller.takeRenderRequest());
    a.controller.newRandomSeed();
    const auto second = static_cast<juce::int64> (p[id::randomseed]);
    EXPECT_TRUE (a.controller.takeRenderRequest());
    EXPECT_NE (first, second); // two draws of 32 bits: equal once in four billion
    a.controller.pullReflectionSettings();
    EXPECT_EQ (a.controller.impulseModel.settings.randomSeed, static_cast<uint32_t> (second));
}

TEST (ReverbDataController, PullsRunBesideEditsWithoutSeeingHalfACurve)
{
    // The message thread keeps editing the volume envelope while another
    // thread pulls: every curve it takes is one the editor published whole
    // (either the 4-point default or the 5-point edit).
    Attached a;
    auto& ctl = a.controller;
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    std::thread audio ([&]
                       {
                           while (! stop.load())
                           {
                               ctl.pullReflectionSettings();
                               const int k = ctl.impulseModel.envelopes[0].knotCount;
                               if (k != 4 && k != 5)
                                   ++bad;
                           }
                       });
    auto& volume = ctl.controllers[cVolume];
    for (int i = 0; i < 2000; ++i)
    {
        const int index = volume.addPoint (700.0, 0.5f, 2.0f, 0.0f);
        volume.pointsTree.tree.removeChild (index, nullptr);
    }
    stop = true;
    audio.join();
    EXPECT_EQ (bad.load(), 0);
}

TEST (ReverbDataController, PullsAllocateNothing)
{
    Attached a;
    auto& ctl = a.controller;
    for (auto& c : ctl.controllers)
        for (int i = 1; i <= 40; ++i) // more points than any reserved room
            c.addPoint (100.0 * i, 0.5f, static_cast<float> (i % 4), 0.0f);
    a.params().setProperty (id::reflectionsroomsize, 33.0, nullptr);
    hvk::test::CountAllocations count;
    ctl.pullReflectionSettings();
    ctl.pullEffectEnables();
    EXPECT_EQ (count.allocations(), 0u);
    EXPECT_EQ (count.releases(), 0u);
    EXPECT_EQ (ctl.impulseModel.settings.reflectionsRoomSize, 33.0f);
    EXPECT_GT (ctl.impulseModel.envelopes[0].knotCount, 40);
}
