// Firmware updates through the simulated case's legacy DFU bootloader.

#include "CaseFixture.h"

using namespace casetest;

namespace {

class FirmwareUpdate : public CaseWorld {
protected:
    // The writes the case received on a characteristic since `from`.
    std::vector<Bytes> writesTo(const bt::UUID &characteristic, std::size_t from = 0) const
    {
        std::vector<Bytes> out;
        const auto all = theCase->writes();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].characteristic == characteristic)
                out.push_back(all[i].data);
        return out;
    }
    // The packet writes after the last "receive image" request.
    std::vector<std::size_t> imagePackets() const
    {
        const auto all = theCase->writes();
        std::size_t start = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].characteristic == uuid(CharacteristicType::DFUControlPoint) && all[i].data == Bytes{0x03, 0x04})
                start = i;
        std::vector<std::size_t> sizes;
        for (std::size_t i = start; i < all.size(); ++i)
            if (all[i].characteristic == uuid(CharacteristicType::DFUPacket))
                sizes.push_back(all[i].data.size());
        return sizes;
    }
    std::shared_ptr<VantorFirmware> firmware() { return app->cases.back()->vantorFirmware(); }
    FirmwareUpdateStep step() { return app->cases.back()->vantorPeripheral()->firmwareManager()->updateStep.value(); }
};

TEST_F(FirmwareUpdate, AnImageUpdatesThroughTheBootloaderTwice)
{
    writeResources(45, 32);
    auto model = connectCase();
    ASSERT_TRUE(model);
    auto fw = model->vantorFirmware();
    EXPECT_TRUE(fw->obs_isStartUpdateButtonEnabled.value());
    std::vector<SimpleFirmwareUpdateStep> steps;
    auto watch = fw->obs_update_step.signal().start([&](const SimpleFirmwareUpdateStep &s) {
        if (steps.empty() || steps.back() != s)
            steps.push_back(s);
    });

    theCase->clearWrites();
    ASSERT_TRUE(fw->obs_beginFirmwareUpdateCommand->execute());
    advance(3s);
    EXPECT_EQ(step(), FirmwareUpdateStep::finished);
    EXPECT_EQ(theCase->updatesInstalled(), 1);
    ASSERT_EQ(theCase->installedImage().size(), 45u);
    EXPECT_EQ(imagePackets(), (std::vector<std::size_t>{20, 20, 5}));
    // The init packet went in 20-byte writes.
    EXPECT_EQ(theCase->receivedInitPacket().size(), 32u);
    // Start DFU twice (the application restarts into its bootloader), then the rest in order.
    EXPECT_EQ(writesTo(uuid(CharacteristicType::DFUControlPoint)),
              (std::vector<Bytes>{{0x01, 0x04}, {0x01, 0x04}, {0x02, 0x00}, {0x02, 0x01}, {0x08, 0x04, 0x00}, {0x03, 0x04},
                                  {0x04, 0x04}, {0x05, 0x04}}));
    auto packets = writesTo(uuid(CharacteristicType::DFUPacket));
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets[0], (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 45, 0, 0, 0}));
    EXPECT_EQ(packets[1].size(), 20u);
    EXPECT_EQ(packets[2].size(), 12u);
    // Back in the application with the new version.
    EXPECT_TRUE(model->connected());
    EXPECT_EQ(model->firmwareVersion(), 1.3f);
    EXPECT_FALSE(model->firmwareUpdateAvailable());
    EXPECT_EQ(steps, (std::vector<SimpleFirmwareUpdateStep>{SimpleFirmwareUpdateStep::preparing, SimpleFirmwareUpdateStep::uploading,
                                                           SimpleFirmwareUpdateStep::finishingUp, SimpleFirmwareUpdateStep::finished}));
    EXPECT_FALSE(fw->obs_isUpdating.value());
    EXPECT_EQ(fw->obs_uploadProgress.value(), 0.0f) << "progress resets at the end";
    EXPECT_TRUE(fw->obs_isProgressViewHidden.value());

    // A second update in the same run, with a longer image paced by packet receipts.
    writeResources(200, 20);
    theCase->setRevisionAfterUpdate("FW1.10");
    theCase->clearWrites();
    ASSERT_TRUE(fw->obs_beginFirmwareUpdateCommand->execute());
    advance(3s);
    EXPECT_EQ(step(), FirmwareUpdateStep::finished);
    EXPECT_EQ(theCase->updatesInstalled(), 2);
    EXPECT_EQ(theCase->installedImage().size(), 200u);
    EXPECT_EQ(imagePackets().size(), 10u);
    EXPECT_FALSE(model->firmwareUpdateAvailable()) << "1.10 is newer than 1.3";
    watch.dispose();
}

TEST_F(FirmwareUpdate, AnErrorStatusFailsAndOffersARetry)
{
    writeResources(45, 20);
    auto model = connectCase();
    ASSERT_TRUE(model);
    auto fw = model->vantorFirmware();
    theCase->failNextResponse(0x04, 0x05);  // validation fails: CRC error
    theCase->clearWrites();
    fw->obs_beginFirmwareUpdateCommand->execute();
    std::vector<SimpleFirmwareUpdateStep> steps;
    auto watch = fw->obs_update_step.signal().start([&](const SimpleFirmwareUpdateStep &s) { steps.push_back(s); });
    while (steps.empty() || steps.back() != SimpleFirmwareUpdateStep::error)
        advance(10ms);
    watch.dispose();
    EXPECT_EQ(fw->obs_update_step.value(), SimpleFirmwareUpdateStep::error);
    EXPECT_TRUE(fw->obs_retryUpdateReady.value());
    EXPECT_EQ(fw->obs_updateError.value().kind, FirmwareUpdateError::Kind::responseDataInvalid);
    const auto cp = writesTo(uuid(CharacteristicType::DFUControlPoint));
    ASSERT_FALSE(cp.empty());
    EXPECT_EQ(cp.back(), (Bytes{0x06, 0x04})) << "reset system after the failure";
    EXPECT_TRUE(fw->obs_isStartUpdateButtonEnabled.value());
    // The case comes back in its bootloader; the retry starts the whole sequence anew.
    advance(2s);
    EXPECT_TRUE(fw->obs_isInBootloader.value());
    EXPECT_EQ(fw->obs_update_step.value(), SimpleFirmwareUpdateStep::notUpdating);
    EXPECT_TRUE(fw->obs_retryUpdateReady.value());
    ASSERT_TRUE(fw->obs_beginFirmwareUpdateCommand->execute());
    advance(3s);
    EXPECT_EQ(step(), FirmwareUpdateStep::finished);
    EXPECT_FALSE(fw->obs_retryUpdateReady.value());
    EXPECT_EQ(theCase->updatesInstalled(), 1);
}

TEST_F(FirmwareUpdate, StepsThatGetNoAnswerFailAfterTheirWatchdog)
{
    writeResources(45, 20);
    auto model = connectCase();
    ASSERT_TRUE(model);
    auto fw = model->vantorFirmware();
    auto manager = model->vantorPeripheral()->firmwareManager();
    manager->setWatchdogs({std::chrono::seconds(2), std::chrono::seconds(5)});
    theCase->setRestartTime(100ms);
    theCase->setUnresponsive(true);
    fw->obs_beginFirmwareUpdateCommand->execute();
    // Into the bootloader at about 1.1 s, the image size is never answered.
    advance(2s);
    EXPECT_EQ(manager->updateStep.value(), FirmwareUpdateStep::sendFirmwareFileSize);
    advance(1300ms);
    EXPECT_EQ(fw->obs_update_step.value(), SimpleFirmwareUpdateStep::error);
    EXPECT_EQ(fw->obs_updateError.value().kind, FirmwareUpdateError::Kind::timedOut);
    EXPECT_FALSE(fw->obs_isUpdating.value());
}

TEST_F(FirmwareUpdate, MissingImageAndUnexpectedDisconnection)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    auto fw = model->vantorFirmware();
    fw->obs_beginFirmwareUpdateCommand->execute();
    advance(4s);
    EXPECT_EQ(fw->obs_updateError.value().kind, FirmwareUpdateError::Kind::firmwareFileLoad);
    EXPECT_EQ(fw->obs_update_step.value(), SimpleFirmwareUpdateStep::notUpdating) << "the case is back in its application";
    EXPECT_TRUE(model->connected());

    // A link lost while packets are being sent fails at once, without a reset.
    writeResources(400, 20);
    auto manager = model->vantorPeripheral()->firmwareManager();
    std::vector<FirmwareUpdateStep> steps;
    auto watch = manager->updateStep.signal().start([&](const FirmwareUpdateStep &s) {
        if (s == FirmwareUpdateStep::sendFilePackets && (steps.empty() || steps.back() != s))
            theCase->dropLinks(bt::Error{"Bluetooth", 7, "gone"});
        steps.push_back(s);
    });
    fw->obs_beginFirmwareUpdateCommand->execute();
    advance(3s);
    watch.dispose();
    EXPECT_EQ(fw->obs_updateError.value().kind, FirmwareUpdateError::Kind::disconnectedUnexpectedly);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), FirmwareUpdateStep::sendResetSystem), 0);
}

// Once the loss of the case's link is reported, the update is over: replies that
// arrive late (the link's last notifications, delivered after the loss) neither
// validate nor activate anything, and nothing more reaches the DFU characteristics,
// also after the central has reconnected the case.
TEST_F(FirmwareUpdate, NothingIsWrittenAfterTheLinkIsLost)
{
    writeResources(400, 20);
    auto model = connectCase();
    ASSERT_TRUE(model);
    auto fw = model->vantorFirmware();
    auto manager = model->vantorPeripheral()->firmwareManager();
    std::optional<std::size_t> writesAtLoss;
    auto watch = manager->updateStep.signal().start([&](const FirmwareUpdateStep &s) {
        if (s == FirmwareUpdateStep::sendFilePackets && !writesAtLoss) {
            writesAtLoss = theCase->writes().size();
            theCase->dropLinks(bt::Error{"Bluetooth", 7, "gone"});
        }
    });
    fw->obs_beginFirmwareUpdateCommand->execute();
    advance(1500ms);
    watch.dispose();
    ASSERT_TRUE(writesAtLoss);
    ASSERT_EQ(manager->updateStep.value(), FirmwareUpdateStep::failed);
    const std::size_t writesAtReport = theCase->writes().size();

    // The late replies: the image received, then validated.
    for (const Bytes &reply : {Bytes{0x10, 0x03, 0x01}, Bytes{0x10, 0x04, 0x01}, Bytes{0x11, 0x04, 0x00}}) {
        connectorQueue()->async([manager, reply] { manager->onFirmwareResponse(*FirmwareResponse::fromBytes(reply)); });
        advance(500ms);
    }
    advance(3s);  // time for the central to reconnect the case
    EXPECT_EQ(manager->updateStep.value(), FirmwareUpdateStep::failed);
    EXPECT_EQ(fw->obs_updateError.value().kind, FirmwareUpdateError::Kind::disconnectedUnexpectedly);
    EXPECT_EQ(writesTo(uuid(CharacteristicType::DFUControlPoint), *writesAtLoss), std::vector<Bytes>{})
        << "no validate, activate or reset after the loss";
    EXPECT_EQ(writesTo(uuid(CharacteristicType::DFUPacket), writesAtReport), std::vector<Bytes>{});
    EXPECT_EQ(theCase->updatesInstalled(), 0);
}

}  // namespace
