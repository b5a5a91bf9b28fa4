// GUID text rules, conversions and random generation.

#include "Guid/Guid.h"

#include <bcrypt.h>

#include <boost/exception/exception.hpp>
#include <boost/uuid/entropy_error.hpp>
#include <boost/uuid/uuid.hpp>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using Qyr::Oskel::Types::Guid;

namespace {

const std::string G = "00112233445566778899aabbccddeeff";

TEST(Guid, AcceptedTextForms)
{
    for (const std::string text : {"{00112233-4455-6677-8899-AABBCCDDEEFF}", "00112233-4455-6677-8899-aabbccddeeff",
                                   "00112233445566778899AaBbCcDdEeFf"}) {
        const Guid guid(text);
        EXPECT_EQ(guid.ToString(), G) << text;
        EXPECT_EQ(guid.ToWString(), std::wstring(G.begin(), G.end()));
        EXPECT_EQ(guid, Guid(G));
    }
}

TEST(Guid, RejectedTextForms)
{
    for (const std::string text :
         {"00112233-44556677-8899-aabbccddeeff", "0011223344556677-8899-aabbccddeeff" /* first dash missing */,
          "00112233-4455-6677-8899-aabbccddeeff-", "", "{00112233445566778899aabbccddeeff",
          "00112233445566778899aabbccddeeff ", "(00112233-4455-6677-8899-aabbccddeeff)", "0011223344556677889"}) {
        try {
            Guid guid(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "invalid uuid string") << text;
            EXPECT_NE(dynamic_cast<const boost::exception*>(&e), nullptr);
        }
    }
}

TEST(Guid, FromStringKeepsTheValueOnError)
{
    Guid guid(G);
    EXPECT_THROW(guid.FromString("not a guid"), std::runtime_error);
    EXPECT_THROW(guid.FromWString(L"{0011}"), std::runtime_error);
    EXPECT_EQ(guid.ToString(), G);
    guid.FromWString(L"{ffeeddcc-bbaa-9988-7766-554433221100}");
    EXPECT_EQ(guid.ToString(), "ffeeddccbbaa99887766554433221100");
}

TEST(Guid, WindowsGuidIsTheMemoryImage)
{
    const GUID windows{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
    const Guid guid(windows);
    EXPECT_EQ(guid.ToString(), "33221100554477668899aabbccddeeff");
    EXPECT_EQ(guid.ConvertToMicrosoftGUID(), windows);
    const boost::uuids::uuid id = Guid(G).ConvertToBoostUuid();
    EXPECT_EQ(id.data[0], 0x00);
    EXPECT_EQ(id.data[15], 0xff);
}

TEST(Guid, NilAndGenerated)
{
    EXPECT_TRUE(Guid().IsNil());
    EXPECT_FALSE(Guid(G).IsNil());
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const Guid guid = Guid::Generate();
        const std::string text = guid.ToString();
        EXPECT_FALSE(guid.IsNil());
        EXPECT_EQ(text[12], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[16]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(Win32Test::OpenRandomProviders(), 0);
}

TEST(Guid, RandomSourceFailuresNameTheCall)
{
    const std::pair<Win32Test::BCryptCall, std::string> cases[] = {
        {Win32Test::BCryptCall::OpenAlgorithmProvider, "BCryptOpenAlgorithmProvider"},
        {Win32Test::BCryptCall::GenRandom, "BCryptGenRandom"}};
    for (const auto& [call, name] : cases) {
        Win32Test::FailNextBCryptCall(call, STATUS_UNSUCCESSFUL);
        try {
            Guid::Generate();
            ADD_FAILURE() << "no exception for " << name;
        } catch (const boost::uuids::entropy_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            EXPECT_EQ(e.errcode(), STATUS_UNSUCCESSFUL);
        }
        EXPECT_EQ(Win32Test::OpenRandomProviders(), 0) << name;
    }
}

} // namespace
