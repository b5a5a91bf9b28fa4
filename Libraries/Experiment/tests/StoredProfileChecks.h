#pragma once
// A stored intensity and radial profile re-created through a feature of the network on one of its
// image outputs: each is a child of the feature, on the output's display, with the stored line,
// width and label; an output that is not one of the feature's makes nothing.

#include "Displays/ImageDisplay.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Profiles/Profiles.h"

#include <gtest/gtest.h>

namespace StoredProfileChecks {

using namespace Qyr::Oskel::DataModel;

// `owner` is in `network`; `output` is one of its image outputs, shown by `display`.
inline void ExpectStoredProfilesRecreated(FeatureNetwork& network, Feature& owner, IImageOutput& output,
                                          ImageDisplay& display)
{
    const auto before = network.GetFeatures().size();
    IntensityProfileFeatureContext intensity;
    intensity.start = {0.125, 0.25};
    intensity.end = {0.75, 0.625};
    intensity.width = 3.0;
    intensity.label = L"stored line";
    IntensityProfileFeature* line = owner.CreateIntensityProfile(&output, intensity);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetParentFeature(), &owner);
    EXPECT_EQ(&line->GetSourceDisplay(), &display);
    EXPECT_DOUBLE_EQ(line->GetP1().x, 0.125);
    EXPECT_DOUBLE_EQ(line->GetP1().y, 0.25);
    EXPECT_DOUBLE_EQ(line->GetP2().x, 0.75);
    EXPECT_DOUBLE_EQ(line->GetP2().y, 0.625);
    EXPECT_DOUBLE_EQ(line->GetWidth(), 3.0);
    ASSERT_NE(line->GetLine(), nullptr);
    EXPECT_EQ(line->GetLine()->GetLabel(), L"stored line");

    RadialProfileFeatureContext radial;
    radial.start = {0.5, 0.5};
    radial.end = {0.875, 0.5};
    radial.width = 90.0;
    radial.label = L"stored arc";
    RadialProfileFeature* arc = owner.CreateRadialProfile(&output, radial);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->GetParentFeature(), &owner);
    EXPECT_EQ(&arc->GetSourceDisplay(), &display);
    EXPECT_DOUBLE_EQ(arc->GetP1().x, 0.5);
    EXPECT_DOUBLE_EQ(arc->GetP2().x, 0.875);
    EXPECT_DOUBLE_EQ(arc->GetWidth(), 90.0);
    ASSERT_NE(arc->GetArc(), nullptr);
    EXPECT_EQ(arc->GetArc()->GetLabel(), L"stored arc");
    EXPECT_EQ(network.GetFeatures().size(), before + 2);

    // An output of no image of the feature makes nothing.
    EXPECT_EQ(owner.CreateIntensityProfile(nullptr, intensity), nullptr);
    EXPECT_EQ(owner.CreateRadialProfile(nullptr, radial), nullptr);
    EXPECT_EQ(network.GetFeatures().size(), before + 2);
    network.RemoveFeature(line);
    network.RemoveFeature(arc);
}

} // namespace StoredProfileChecks
