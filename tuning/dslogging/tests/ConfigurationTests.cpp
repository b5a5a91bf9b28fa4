// The instrument configuration stored with each session: the document, the maker, the host, the
// product identity and family as the instrument reports them.
#include "QuillonTestSupport.h"

#include <Keelson/Exceptions.h>
#include <Keelson/Logging.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>

#include <unistd.h>

namespace QuillonTests {

// Opens sessions against a test instrument and reads back the texts stored for each one. A test
// sets the product family and id first, because they are read while the session is being opened.
// The checks then use the newest stored row, or the exception that reached the caller.
class Configuration : public QuillonTest {
protected:
    static std::string HostName()
    {
        char name[256] = {};
        // The last byte is held back and the array starts zeroed, so the name stays terminated
        // even if it is cut.
        gethostname(name, sizeof name - 1);
        return name;
    }
    // Gives an empty list when nothing is stored, so tests check for nine texts before they index
    // into them.
    std::vector<std::string> StoredTexts() const
    {
        auto rows = Store().Configurations();
        if (rows.empty())
            return {};
        return rows.back().Texts;
    }
};

TEST_F(Configuration, TheSevenTextsGoOutInOrderFollowedByTwoEmptyOnes)
{
    instrument_->Instrument().Configuration().SetProductFamily(1);
    instrument_->Instrument().Configuration().SetProductId("PX-1");
    RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    // Family code 1 is stored as Colosk in the seventh place and the product id goes in the fifth;
    // the second text is empty even with an instrument present.
    EXPECT_EQ(StoredTexts(), (std::vector<std::string>{ConfigurationDocument(), "", "Qyr", HostName(), "PX-1", "ZIV", "Colosk", "", ""}));
    auto stored = Store().Configurations();
    ASSERT_EQ(stored.size(), 1u);
    // The result kept in the service state must carry the id of the row that was really stored.
    EXPECT_EQ(RL::Testing::StoredConfigurationResult().ConfigurationId.GetGuid(), stored[0].Id);
}

TEST_F(Configuration, FamilyCodesAndEmptyProductIdsAreNamed)
{
    struct Row {
        int family;
        std::string productId;
        std::string familyText;
        std::string storedId;
    };
    // Codes 0 to 2 have names and the codes outside them give a question mark. An empty product id
    // is stored as None, so {3, ""} gives "?" and "None".
    const Row rows[] = {
        {0, "P0", "Pyrrin", "P0"}, {1, "", "Colosk", "None"}, {2, "P2", "Morvath", "P2"}, {3, "", "?", "None"}, {-1, "x", "?", "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.family);
        instrument_->Instrument().Configuration().SetProductFamily(row.family);
        instrument_->Instrument().Configuration().SetProductId(row.productId);
        RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
        auto texts = StoredTexts();
        ASSERT_EQ(texts.size(), 9u);
        EXPECT_EQ(texts[4], row.storedId);
        EXPECT_EQ(texts[6], row.familyText);
    }
    EXPECT_EQ(Store().Configurations().size(), std::size(rows));   // one per session opening
    EXPECT_EQ(Store().Sessions().size(), std::size(rows));
}

// Without a server both texts stay empty, which keeps this case apart from the "?" and "None" of a
// server that answers.
TEST_F(Configuration, WithoutAnInstrumentServerFamilyAndProductIdStayEmpty)
{
    instrument_->Control().SetInstalled(false);
    RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    auto texts = StoredTexts();
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[4], "");
    EXPECT_EQ(texts[6], "");

    // Nor does the default factory's client on a PC without the server. Its factory makes the
    // platform's logging follow the tuning product's writer, which must be one of the known kinds.
    Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(Path("prismo.log"))));
    Qyr::Prismo::Infra::KelvoAccess::SetFactory(nullptr);
    RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    texts = StoredTexts();
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[4], "");
    EXPECT_EQ(texts[6], "");
    // Undoes the logging set-up that the default factory made.
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
}

TEST_F(Configuration, AFailingConfigurationGetterReachesTheCallerOfCreateRdLogging)
{
    instrument_->Instrument().Configuration().SetFailing(true);
    try {
        RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
        FAIL() << "no exception";
    } catch (const Qyr::Tem::Kelvo::KelvoException& e) {
        // The message names GetProductFamily, so the family is the getter whose failure ends the
        // opening.
        EXPECT_STREQ(e.what(), "GetProductFamily: the test configuration was told to fail.");
    }
    EXPECT_TRUE(Store().Configurations().empty());
    EXPECT_EQ(Store().Sessions().size(), 1u);   // the session was begun before the failure
}

// The document is read after the session has begun and the activities are registered, and the read
// failure is not caught on the way out.
TEST_F(Configuration, AMissingConfigurationDocumentReachesTheCaller)
{
    EXPECT_THROW(RL::IFactory::CreateRdLogging("no-such-document.xml"), Qyr::Recordia::RecordiaException);
}

} // namespace QuillonTests
