/*
 * Checks how parameters are found by text, how value texts turn into normalised values and how a
 * value set as a host would set it shows up in the listing. The echo processor supplies one
 * continuous and one choice parameter to try this on.
 */
#include "EchoTestProcessor.h"
#include "tools/render/ParameterText.h"

#include <gtest/gtest.h>

using namespace hvk::render;

TEST (ParameterText, FindsByNameOrIdIgnoringCase)
{
    hvk::test::EchoTestProcessor p;
    EXPECT_EQ (findParameter (p, "Gain"), p.gainDb);
    // Spaces around the name are ignored as well as case.
    EXPECT_EQ (findParameter (p, " gain "), p.gainDb);
    EXPECT_EQ (findParameter (p, "ECHO"), p.echo);
    EXPECT_EQ (findParameter (p, "volume"), nullptr);
    EXPECT_EQ (findParameter (p, ""), nullptr);
}

TEST (ParameterText, ReadsValueTextsAndRefusesGarbage)
{
    hvk::test::EchoTestProcessor p;
    const auto gain = [&] (const char* text)
    {
        return parseParameterValue (*p.gainDb, text);
    };
    ASSERT_TRUE (gain ("6").has_value());
    // The parser returns a value from 0 to 1, so it is converted back to decibels before
    // comparing.
    EXPECT_NEAR (p.gainDb->convertFrom0to1 (*gain ("6")), 6.0f, 1e-4f);
    EXPECT_NEAR (p.gainDb->convertFrom0to1 (*gain ("-12 dB")), -12.0f, 1e-4f);
    EXPECT_FALSE (gain ("loud").has_value());
    EXPECT_FALSE (gain ("").has_value());

    const auto echo = [&] (const char* text)
    {
        return parseParameterValue (*p.echo, text);
    };
    // With two choices the normalised values are exactly the indices, 0 for Off and 1 for On.
    EXPECT_EQ (echo ("off"), 0.0f);
    EXPECT_EQ (echo ("On"), 1.0f);
    EXPECT_FALSE (echo ("maybe").has_value());
}

TEST (ParameterText, HostWriteReachesParameterAndListing)
{
    hvk::test::EchoTestProcessor p;
    setParameterFromHost (*p.gainDb, p.gainDb->convertTo0to1 (-6.0f));
    EXPECT_NEAR (p.gainDb->get(), -6.0f, 1e-4f);

    const auto listing = describeParameters (p);
    EXPECT_TRUE (listing.contains ("Gain")) << listing;
    // The number comes from the parameter's text function and the unit from its label.
    EXPECT_TRUE (listing.contains ("-6.0 dB")) << listing;
    EXPECT_TRUE (listing.contains ("-24.0 dB .. 24.0 dB")) << listing;
    EXPECT_TRUE (listing.contains ("Off .. On")) << listing;
}
