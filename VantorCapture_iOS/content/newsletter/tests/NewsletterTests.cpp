// The newsletter pop-up as a person uses it, against a loopback peer of the mail-list
// service: the address check, the bytes the service receives, what each answer does
// to the stored answer and the pop-up, and the analytics events.
#include <App/Newsletter/KlaviyoAPI.h>
#include <App/Newsletter/PopUpNewsletterViewController.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>

#include <MailListPeer.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <Testing/ApplicationMain.h>

namespace {

using mail_list_testing::jqCompact;
using mail_list_testing::MailListPeer;

// The tests' own account key (the service's public-key form), never a real one.
const std::string kTestKey = "pk_" + std::string(34, 'b').replace(0, 4, "9c8d");

// Binds the shared helper to kTestKey, so an expected body can be written with "<key>" where the
// request carried the key.
std::string withoutKey(const std::string &body) { return mail_list_testing::withoutKey(body, kTestKey); }

// Puts the pop-up between in-memory settings, a recording analytics logger and a client that talks
// to peer_. The logger and the client are installed through static setters and would outlast a
// test, so TearDown has to take them out again.
class NewsletterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        general_ = std::make_shared<app::KeyValueGeneralSettingsProvider>(std::make_shared<app::InMemoryKeyValueStore>());
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        app::OutsideServices::setAnalytics(analytics_);
        // The list id given here comes back in the request path: "Ab12Cd" is expected as
        // "/api/v2/list/Ab12Cd/subscribe".
        app::KlaviyoAPI::setShared(
            std::make_shared<app::KlaviyoAPI>(app::MailListSettings{peer_.baseURL(), "Ab12Cd", kTestKey, std::nullopt}));
        host_ = std::make_unique<QWidget>();
        host_->resize(390, 844);
        // The window must be shown, since isVisible() on a child such as the failure label is true
        // only when its ancestors are visible too.
        host_->show();
    }
    void TearDown() override
    {
        // The window goes first and takes a pop-up that is still open with it, while the shared
        // client and the analytics logger are still in place.
        host_.reset();
        app::KlaviyoAPI::setShared(nullptr);
        app::OutsideServices::reset();
    }
    app::PopUpNewsletterViewController *present()
    {
        popUp_ = app::presentNewsletterPopUp(host_.get(), *general_, [this] { ++dismissals_; });
        return popUp_;
    }
    app::NewsletterSignUpView *form() const { return popUp_->newsletterView(); }
    void type(const QString &text)
    {
        // Key clicks add to the text already there, so the field is emptied first; several tests
        // type into one form more than once.
        form()->emailTextField()->clear();
        QTest::keyClicks(form()->emailTextField(), text);
    }
    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto &e : analytics_->events())
            names.push_back(e.name);
        return names;
    }
    // A closed pop-up is a deleted one, which popUp_ shows by turning null. The wait keeps the
    // event loop running so that the answer and the deletion can happen, and returns false after
    // 10 seconds. Once it has succeeded, form() must not be called, as it goes through popUp_.
    bool closed() { return QTest::qWaitFor([&] { return popUp_.isNull(); }, 10000); }
    void shoot(const char *name)
    {
        // The pictures are artifacts only: neither result is checked, so a failed write fails no
        // test.
        QDir().mkpath(VANTOR_ARTIFACTS_DIR);
        host_->grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/newsletter-" + name + ".png");
    }

    // Members are destroyed in reverse order, so the peer, declared first, goes last.
    MailListPeer peer_;
    std::shared_ptr<app::KeyValueGeneralSettingsProvider> general_;
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics_;
    std::unique_ptr<QWidget> host_;
    QPointer<app::PopUpNewsletterViewController> popUp_;
    int dismissals_ = 0;
};

TEST_F(NewsletterTest, TheOfferSpeaksToWhoeverNeverAnswered)
{
    // An unset answer means the person was never asked or never replied; true and false are both
    // replies and share one wording.
    const struct {
        std::optional<bool> stored;
        const char *opening;
    } rows[] = {
        {std::nullopt, "Sign up for our free 7-day email tutorial."},
        {true, "If you haven't yet, sign up"},
        {false, "If you haven't yet, sign up"},
    };
    for (const auto &row : rows) {
        general_->setIsSignedUpForNewsletter(row.stored);
        present();
        const auto body = form()->bodyLabel()->text();
        EXPECT_TRUE(body.contains(QString::fromUtf8(row.opening))) << body.toStdString();
        EXPECT_EQ(form()->firstTime(), !row.stored.has_value());
        // Deleting the pop-up presses no button, so it adds no event and leaves the stored value
        // to the next row.
        delete popUp_;
    }
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"newsletter_viewed", "newsletter_viewed", "newsletter_viewed"}));
}

TEST_F(NewsletterTest, OnlyAnAcceptedAddressEnablesTheButtonOrReachesTheService)
{
    present();
    // The last row is accepted because spaces around an address do not count; the space between
    // two addresses does.
    const struct {
        const char *text;
        bool enabled;
    } rows[] = {
        {"", false}, {"a@x", false}, {"a@x.com b@y.com", false}, {"www.vantor.com", false}, {"  a@x.com ", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        type(QString::fromUtf8(row.text));
        EXPECT_EQ(form()->submitButton()->isEnabled(), row.enabled);
        if (!row.enabled) {
            // Qt ignores a click on a disabled button, so the handler is also called directly to
            // prove that it checks the address itself.
            QTest::mouseClick(form()->submitButton(), Qt::LeftButton);
            form()->didPressSubmitButton();  // even pressed on its own
            EXPECT_FALSE(form()->isSubmitting());
        }
    }
    // Gives events that are already queued a turn before the peer is examined. The accepted row
    // was never pressed, so no request at all is expected.
    QTest::qWait(0);
    EXPECT_TRUE(peer_.received().empty()) << "a refused address never reaches the service";
    EXPECT_EQ(general_->isSignedUpForNewsletter(), std::nullopt);
}

TEST_F(NewsletterTest, ASubscriptionSendsTheTrimmedAddressAndStoresTheAnswer)
{
    present();
    shoot("offer");
    type(QStringLiteral("  a@x.com "));
    QTest::mouseClick(form()->submitButton(), Qt::LeftButton);
    // No wait comes before this check: the submission has to be under way when the click returns.
    EXPECT_TRUE(form()->isSubmitting());
    EXPECT_FALSE(form()->submitButton()->isEnabled()) << "one submission at a time";
    form()->didPressSubmitButton();  // a second press while it runs sends nothing more
    ASSERT_TRUE(closed());
    const auto got = peer_.received();
    // One request for two presses shows that the second was dropped. This is an ASSERT because
    // got[0] is read next.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/api/v2/list/Ab12Cd/subscribe");
    EXPECT_EQ(got[0].contentType, "application/json");
    EXPECT_EQ(withoutKey(got[0].body),
              R"({"api_key":"<key>","profiles":[{"email":"a@x.com","level":"none","platform":"ios"}]})");
    // Comparing inside EXPECT_TRUE keeps the bodies, and the key in them, out of a failure
    // message; EXPECT_EQ would print both.
    EXPECT_TRUE(jqCompact(got[0].body) == got[0].body) << "jq -S -c writes other bytes";
    EXPECT_EQ(general_->isSignedUpForNewsletter(), true);
    EXPECT_EQ(dismissals_, 1);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"newsletter_viewed", "newsletter_subscribed"}));
}

// A build without a mail list says so at the press (no "check your connection"), sends
// nothing, stores nothing and keeps the form.
TEST_F(NewsletterTest, WithoutAMailListTheFormSaysSo)
{
    // First the list id is empty, then the key; either one alone is enough to make the form
    // unavailable.
    for (const auto &settings : {app::MailListSettings{peer_.baseURL(), "", kTestKey, std::nullopt},
                                 app::MailListSettings{peer_.baseURL(), "Ab12Cd", "", std::nullopt}}) {
        app::KlaviyoAPI::setShared(std::make_shared<app::KlaviyoAPI>(settings));
        present();
        type(QStringLiteral("a@x.com"));
        QTest::mouseClick(form()->submitButton(), Qt::LeftButton);
        EXPECT_FALSE(form()->isSubmitting());
        EXPECT_TRUE(form()->failureLabel()->isVisible());
        EXPECT_EQ(form()->failureLabel()->text().toStdString(), app::kNewsletterUnavailableMessage);
        const QLabel *label = form()->failureLabel();
        // Measures the height the text needs when wrapped at the label's present width, which must
        // not exceed the height the label has.
        EXPECT_LE(label->fontMetrics().boundingRect(label->rect(), Qt::TextWordWrap, label->text()).height(),
                  label->height())
            << "the message is cut";
        EXPECT_FALSE(popUp_.isNull());
        EXPECT_EQ(general_->isSignedUpForNewsletter(), std::nullopt);
        shoot("no-list");
        delete popUp_;
    }
    QTest::qWait(0);
    EXPECT_TRUE(peer_.received().empty());
}

TEST_F(NewsletterTest, AFailedSubscriptionIsShownOfferedAgainAndNotStored)
{
    // Success takes both a 200 and an array of profiles with an email. The rows miss it in turn by
    // a 500, by a 201, by an object in place of the array, and by a profile that has only an id.
    const struct {
        int status;
        const char *body;
    } failures[] = {{500, "[]"}, {201, "[]"}, {200, R"({"email":"a@x.com"})"}, {200, R"([{"id":"x"}])"}};
    present();
    // Typed once for all five presses: the form has to keep the address after each failure.
    type(QStringLiteral("a@x.com"));
    std::size_t sent = 0;
    for (const auto &f : failures) {
        SCOPED_TRACE(std::to_string(f.status) + " " + f.body);
        peer_.answer(f.status, f.body);
        QTest::mouseClick(form()->submitButton(), Qt::LeftButton);
        ++sent;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form()->isSubmitting(); }, 10000));
        // Exactly one more request per press, so the client does not retry by itself.
        EXPECT_EQ(peer_.received().size(), sent);
        EXPECT_FALSE(popUp_.isNull());
        EXPECT_TRUE(form()->failureLabel()->isVisible());
        EXPECT_EQ(form()->failureLabel()->text().toStdString(), app::kNewsletterFailureMessage);
        EXPECT_TRUE(form()->submitButton()->isEnabled()) << "a retry is offered";
        EXPECT_FALSE(form()->activityIndicator()->isAnimating());
        EXPECT_EQ(general_->isSignedUpForNewsletter(), std::nullopt) << "a failure is no answer";
        EXPECT_EQ(dismissals_, 0);
    }
    shoot("failed");
    // The retry that succeeds: a list of profiles.
    peer_.answer(200, R"([{"email":"a@x.com","id":"01HXYZ"}])");
    QTest::mouseClick(form()->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_EQ(general_->isSignedUpForNewsletter(), true);
    // Five submissions leave a single "newsletter_subscribed": the four failures log no event.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"newsletter_viewed", "newsletter_subscribed"}));
}

// The form keeps a phone's width in a wide window, centred, over a backdrop that
// fills the window; at a phone's size it spans the screen less 16 at each side.
TEST_F(NewsletterTest, TheFormKeepsAPhonesWidthCentredInAWideWindow)
{
    present();
    struct Case {
        QSize window;
        int formWidth;
    };
    // The form takes the window's width up to 430, and the container is 32 less: 358 in the 390
    // window, 398 in the other three.
    for (const Case c : {Case{{390, 844}, 390}, Case{{430, 932}, 430}, Case{{1920, 1080}, 430}, Case{{1080, 1920}, 430}}) {
        SCOPED_TRACE(std::to_string(c.window.width()) + "x" + std::to_string(c.window.height()));
        host_->resize(c.window);
        // Delivers the resize and layout events, so the geometry read below belongs to the new
        // size.
        QCoreApplication::processEvents();
        ASSERT_EQ(popUp_->size(), c.window) << "the backdrop fills the window";
        const auto onWindow = [&](const QWidget *w) { return QRect(w->mapTo(host_.get(), QPoint(0, 0)), w->size()); };
        const QRect container = onWindow(form()->containerView());
        EXPECT_EQ(container.width(), c.formWidth - 32);
        // QRect::right() is left + width - 1, hence the extra 1. In the 1920 window a centred
        // container of 398 spans 761 to 1158, leaving 761 on both sides; a difference of 1 allows
        // for an odd remainder.
        EXPECT_LE(std::abs(container.left() - (c.window.width() - 1 - container.right())), 1) << "not centred";
        const QWidget *controls[] = {form()->submitButton(), form()->skipButton(), form()->emailTextField()};
        for (const QWidget *w : controls)
            EXPECT_TRUE(container.contains(onWindow(w)));
    }
    shoot("wide");
}

TEST_F(NewsletterTest, CancelStoresNoAndClosesWithoutAsking)
{
    present();
    // A valid address is typed so that the test would notice if Cancel submitted it.
    type(QStringLiteral("a@x.com"));
    QTest::mouseClick(form()->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(closed());
    // A stored false is an answer, unlike the unset value a failure leaves.
    EXPECT_EQ(general_->isSignedUpForNewsletter(), false);
    EXPECT_EQ(dismissals_, 1);
    EXPECT_TRUE(peer_.received().empty());
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"newsletter_viewed", "newsletter_closed"}));
}

TEST_F(NewsletterTest, AnAnswerForAClosedPopUpDoesNothing)
{
    present();
    type(QStringLiteral("a@x.com"));
    QTest::mouseClick(form()->submitButton(), Qt::LeftButton);
    delete popUp_;  // closed some other way while the request runs
    // The request still arrives although its pop-up is gone. The short wait after it gives the
    // answer time to come back and find no form.
    ASSERT_TRUE(peer_.waitForRequests(1));
    QTest::qWait(50);
    EXPECT_EQ(general_->isSignedUpForNewsletter(), std::nullopt) << "closing the pop-up otherwise stores nothing";
    EXPECT_EQ(dismissals_, 0);
}

TEST(NewsletterClient, NoListOrKeySendsNothing)
{
    MailListPeer peer;
    for (const auto &settings : {app::MailListSettings{peer.baseURL(), "", kTestKey, std::nullopt},
                                 app::MailListSettings{peer.baseURL(), "Ab12Cd", "", std::nullopt}}) {
        // Starts unset, so that false below proves the callback ran and was not merely skipped.
        std::optional<bool> answer;
        // The client is a temporary that dies with this statement, so the refusal has to be
        // reported from within subscribe.
        app::KlaviyoAPI(settings).subscribe({{{std::nullopt, "a@x.com", "none", "ios"}}},
                                            [&](bool ok) { answer = ok; });
        EXPECT_EQ(answer, false) << "answered before subscribe returns";
    }
    EXPECT_TRUE(peer.received().empty());
}

}  // namespace

int main(int argc, char **argv)
{
    // Widgets need a full QApplication, not just a core application.
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
