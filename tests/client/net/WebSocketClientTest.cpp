// WebSocketClient against a real peer: the Node `ws` game peer of tests/peers.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "client/net/FrameProof.h"
#include "client/net/NetManager.h"
#include "client/net/WebSocketClient.h"
#include "client/util/Settings.h"
#include "engine/net/WebSocket.h"
#include "tests/client/net/NetTestSupport.h"
#include "tests/peers/NodePeer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using namespace kelvo::test::net;
using kelvo::test::NodePeer;

// Drives WebSocketClient on its own, without Lua or a NetManager object, against a Node peer that
// acts on the message ids it gets. Frames of the manual player move the connection along. Decoded
// frames wait inside the client until Read() turns them into events in NetManager's static queue,
// where TakeEvents() collects them; connect and disconnect events get there without Read(), unless
// unread frames are ahead of them. The tests call Read() themselves, so they can check waiting
// frames and queued events apart. The queue outlives each test, so it is emptied before and after.
class ClientAgainstNodePeer : public ::testing::Test {
protected:
    ClientAgainstNodePeer() { NetManager::ClearEvents(); }
    ~ClientAgainstNodePeer() override { NetManager::ClearEvents(); }

    void SetUp() override { ASSERT_TRUE(peer.running()) << peer.error(); }

    // Runs frames until `count` events are queued (and keeps them there).
    bool UntilEvents(std::size_t count) {
        return player.Until([&] { return NetManager::PendingEvents() >= count; });
    }
    // Returns true when the connection is open and exactly one event, its OnConnect, was queued. A
    // leftover event from an earlier connection therefore makes it fail. The event is taken out,
    // so the tests start with an empty queue.
    bool Connect(WebSocketClient& c, int32_t port = 9000, const std::string& param = "") {
        c.Connect(peer.BaseUrl(), port, param);
        const bool open = player.Until([&] { return c.IsConnect() && NetManager::PendingEvents() >= 1; });
        auto events = TakeEvents();
        return open && events.size() == 1 && events[0]->eventType == NetEventType::OnConnect;
    }
    // Sends an info request and returns the peer's report on this connection (other events that
    // arrive meanwhile are dropped).
    rapidjson::Document Info(WebSocketClient& c) {
        c.SendMessage(kInfo);
        rapidjson::Document doc;
        // Each pass reads what has arrived and looks for the reply. On a timeout the document is
        // still no object, which is why callers check IsObject() before they use it.
        player.Until([&] {
            c.Read();
            for (auto& event : TakeEvents())
                if (event->msgID == kInfo) doc.Parse(Text(event->data).c_str());
            return doc.IsObject();
        });
        return doc;
    }
    // The sequence number in a token made with the default settings' key.
    int32_t SequenceOf(const std::string& tokenHex) {
        // Turns 16 hex digits into 8 bytes, two digits at a time, so "1f" becomes 31. The sequence
        // number is the little-endian int32 in the last four decrypted bytes: 03 00 00 00 there
        // gives 3.
        uint8_t token[8];
        for (int i = 0; i < 8; ++i) token[i] = static_cast<uint8_t>(std::stoi(tokenHex.substr(2 * i, 2), nullptr, 16));
        const FrameProofValues proof = FrameProofValues::FromSettings(Settings());
        const auto plain = frameproof::DesCbcDecryptBlock(token, proof.desKey, proof.desIv);
        return GetInt32(Bytes(plain.begin(), plain.end()), 4);
    }

    // The capture is declared first, so it is built before the player and the peer and destroyed
    // after them.
    kelvo::test::LogCapture log;
    kelvo::test::TestPlayer player;
    NodePeer peer;
};

TEST_F(ClientAgainstNodePeer, ConnectsToTheWebsocketPathAndFirstMessageCarriesSequenceOne) {
    WebSocketClient client;
    // The extra parameter is appended as it stands after the port, so it has to bring its own "&".
    ASSERT_TRUE(Connect(client, 9123, "&zone=3"));
    EXPECT_EQ(log.Count("web server " + peer.BaseUrl() + "/websocket?port=9123&zone=3"), 1) << log.Dump();
    client.SendMessage(kEcho, Bytes{'a'});
    client.SendMessage(kEcho, Bytes{'b'});
    auto info = Info(client);
    ASSERT_TRUE(info.IsObject());
    EXPECT_STREQ(info["url"].GetString(), "/websocket?port=9123&zone=3");
    // Two echoes and the info request itself make three tokens, so the last one carries sequence
    // 3.
    ASSERT_EQ(info["tokens"].Size(), 3u);
    EXPECT_EQ(SequenceOf(info["tokens"][0].GetString()), 1);
    EXPECT_EQ(SequenceOf(info["tokens"][2].GetString()), 3);
    // The peer checked every CRC: it would have closed on a bad one.
    EXPECT_TRUE(client.IsConnect());
}

TEST_F(ClientAgainstNodePeer, EchoesBodiesByteForByteAndBodylessRepliesAsTheZeroBlock) {
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    const Bytes body = {0, 1, 0xff, 0, 'z'};
    client.SendMessage(kEcho, body);
    client.SendMessage(kEcho, {});
    // Both frames have to be in before the one Read() below, as the test takes the events once.
    ASSERT_TRUE(player.Until([&] { return client.WaitingFrames() == 2; }));
    client.Read();
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->eventType, NetEventType::OnSocket);
    EXPECT_EQ(events[0]->msgID, kEcho);
    EXPECT_EQ(*events[0]->data, body);
    EXPECT_EQ(events[1]->data->size(), 1024u);
    // Compares pointers, not bytes: a reply without a body shares the one zero block instead of
    // getting its own copy.
    EXPECT_EQ(events[1]->data, ByteCode::_base_body);
}

TEST_F(ClientAgainstNodePeer, ServerCloseGivesOneClientCloseEventAndReconnectOpensAgain) {
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    client.SendMessage(kClose, CloseBody(1000, ""));
    ASSERT_TRUE(UntilEvents(1));
    // The event is already queued here; the extra frames would bring in a second one if the close
    // were reported twice.
    player.Frames(5);
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->eventType, NetEventType::OnDisconnect);
    EXPECT_EQ(events[0]->errorCode, 0);
    EXPECT_EQ(events[0]->msgID, 0);
    EXPECT_FALSE(events[0]->data);
    // A close the server meant is information, not an error (the capture fails on unexpected errors).
    EXPECT_EQ(log.Count("ClientClose; the game gets OnDisconnect(ClientClose)", engine::LogType::Log), 1) << log.Dump();
    EXPECT_EQ(log.Count("Closed: StatusCode: NormalClosure, Reason: "), 1) << log.Dump();
    EXPECT_FALSE(client.IsConnect());
    EXPECT_FALSE(client.HasTransport());

    client.Reconnect();
    // Reconnect() takes no address, it reuses the one from the earlier Connect(). The queue was
    // emptied above, so one pending event has to be the new OnConnect.
    ASSERT_TRUE(player.Until([&] { return client.IsConnect() && NetManager::PendingEvents() == 1; }));
    EXPECT_EQ(TakeEvents()[0]->eventType, NetEventType::OnConnect);
}

TEST_F(ClientAgainstNodePeer, ServerCloseReasonIsLoggedInPlaceOfTheCodeName) {
    log.Expect("maintenance");
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    // The body is the code in 4 bytes and then the reason, here 4 + 11 = 15 bytes. The reason and
    // the code 4001 go to the log; the game's event still carries 0.
    client.SendMessage(kClose, CloseBody(4001, "maintenance"));
    ASSERT_TRUE(UntilEvents(1));
    EXPECT_EQ(TakeEvents()[0]->errorCode, 0);
    EXPECT_EQ(log.Count("Closed: StatusCode: 4001, Reason: maintenance"), 1) << log.Dump();
}

TEST_F(ClientAgainstNodePeer, LostConnectionIsOneAbortEventThoughCloseFollowsTheError) {
    log.Expect("");
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    client.SendMessage(kDrop);
    ASSERT_TRUE(UntilEvents(1));
    // The transport reports the error first and its close afterwards. These frames let that close
    // arrive, and it must not add a second event.
    player.Frames(10);
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->eventType, NetEventType::OnDisconnect);
    EXPECT_EQ(events[0]->errorCode, static_cast<int32_t>(ENetError::Abort));
    // The connection was lost without a closing handshake, so there is no status code to log.
    EXPECT_EQ(log.Count("Closed: StatusCode:"), 0);
}

TEST_F(ClientAgainstNodePeer, ConnectWhileOpenDropsTheOldTransportSilentlyAndRestartsTheSequence) {
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    client.SendMessage(kEcho, Bytes{'x'});
    client.SendMessage(kEcho, Bytes{'y'});
    EXPECT_EQ(client.SendCount(), 2);
    ASSERT_TRUE(Connect(client, 9001));  // exactly one event: the new connection's OnConnect
    // The count belongs to the connection: the two echoes of the old one are forgotten.
    EXPECT_EQ(client.SendCount(), 0);
    auto info = Info(client);
    ASSERT_TRUE(info.IsObject());
    // The single token is that of the info request. Had the sequence gone on from the old
    // connection, it would be 3 and not 1.
    ASSERT_EQ(info["tokens"].Size(), 1u);
    EXPECT_EQ(SequenceOf(info["tokens"][0].GetString()), 1);
    player.Frames(10);
    EXPECT_EQ(NetManager::PendingEvents(), 0u);
}

TEST_F(ClientAgainstNodePeer, FortyFiveFramesInOneMessageAreDecodedThirtyThenFifteen) {
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    client.SendMessage(kPush, Int32Body(45));
    // The count is in frames, not in WebSocket messages: one message brings in all 45.
    ASSERT_TRUE(player.Until([&] { return client.WaitingFrames() == 45; }));
    client.Read();
    // One Read() decodes at most 30 frames, so 15 are left for the second call and the queue ends
    // up with 45.
    EXPECT_EQ(NetManager::PendingEvents(), 30u);
    client.Read();
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 45u);
    for (int i = 0; i < 45; ++i) {
        EXPECT_EQ(events[static_cast<std::size_t>(i)]->msgID, kPush);
        // The peer numbers its frames from 0 in the error code, so this checks the order as well
        // as the count.
        EXPECT_EQ(events[static_cast<std::size_t>(i)]->errorCode, i);
    }
}

TEST_F(ClientAgainstNodePeer, FrameDrippedOneBytePerMessageArrivesWhole) {
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    // The 8-byte body gives a length field of 8 + 8 = 16 and a frame of 20 bytes. One byte a
    // message splits the length prefix itself too, so the client has to collect that before it
    // knows the frame's size.
    const Bytes frame = ServerFrame(55, 66, "drip-fed");
    client.SendMessage(kDrip, frame);
    ASSERT_TRUE(player.Until([&] { return client.WaitingFrames() == 1; }));
    client.Read();
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->msgID, 55);
    EXPECT_EQ(events[0]->errorCode, 66);
    EXPECT_EQ(Text(events[0]->data), "drip-fed");
}

TEST_F(ClientAgainstNodePeer, DeclaredLengthOutOfRangeEndsTheConnectionAsReceiveFail) {
    log.Expect("declares a length of");
    Settings settings;
    // The low limit makes 1025 the first length above it.
    settings.network.maxFrameSize = 1024;
    // One length is negative, one is too short for the 8 bytes of id and code that it has to
    // cover, and one is a byte over the limit.
    for (int32_t declared : {-5, 3, 1025}) {
        WebSocketClient client(settings);
        ASSERT_TRUE(Connect(client));
        // A good frame ahead of the bad prefix, in the same message.
        Bytes raw = ServerFrame(8, 0, "fine");
        PutInt32(raw, declared);
        // Puts 64 filler bytes behind the bad prefix, so the client has data it could wrongly take
        // for the frame's contents.
        raw.resize(raw.size() + 64, 0xee);
        client.SendMessage(kRaw, raw);
        ASSERT_TRUE(player.Until([&] { return !client.IsConnect(); }));
        // The number in the text keeps the rounds apart, as the log is not cleared between them.
        EXPECT_EQ(log.Count("declares a length of " + std::to_string(declared) + " bytes", engine::LogType::Error), 1)
            << log.Dump();
        EXPECT_FALSE(client.Reassembly().HasBuffer());
        // The frame completed before the bad prefix is read first, then the connection's end.
        ASSERT_EQ(client.WaitingFrames(), 1u);
        // The end of the connection is held back while a frame from before it is unread, so
        // nothing is queued until Read().
        EXPECT_EQ(NetManager::PendingEvents(), 0u);
        client.Read();
        auto events = TakeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]->msgID, 8);
        EXPECT_EQ(Text(events[0]->data), "fine");
        EXPECT_EQ(events[1]->eventType, NetEventType::OnDisconnect);
        EXPECT_EQ(events[1]->errorCode, static_cast<int32_t>(ENetError::ReceiveFail));
        // Both events carry the same connection mark, so they can be matched to the connection
        // they came from.
        EXPECT_EQ(events[0]->connection, events[1]->connection);
    }
}

TEST_F(ClientAgainstNodePeer, ServerClosingInTheMiddleOfAFrameDropsOnlyThePartialFrame) {
    WebSocketClient client;
    ASSERT_TRUE(Connect(client));
    const Bytes whole = ServerFrame(31, 0, "whole");
    const Bytes next = ServerFrame(32, 0, "never completed");
    Bytes raw = whole;
    // Nine bytes of the second frame are its length, its id and the first byte of its code, so the
    // prefix is complete but the frame is not.
    raw.insert(raw.end(), next.begin(), next.begin() + 9);
    client.SendMessage(kRaw, raw);
    client.SendMessage(kClose, CloseBody(1000, ""));
    // Waits for the transport to go and not for an event, because the disconnect stays behind the
    // unread frame until Read().
    ASSERT_TRUE(player.Until([&] { return !client.HasTransport(); }));
    EXPECT_FALSE(client.Reassembly().HasBuffer());
    EXPECT_EQ(client.Reassembly().PendingLength(), 0);
    // The whole frame is still read, before the connection's end; the partial one is gone.
    ASSERT_EQ(client.WaitingFrames(), 1u);
    client.Read();
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->msgID, 31);
    EXPECT_EQ(Text(events[0]->data), "whole");
    EXPECT_EQ(events[1]->eventType, NetEventType::OnDisconnect);
    EXPECT_EQ(events[1]->errorCode, 0);
    // A new connection starts with nothing of the old one.
    client.Reconnect();
    ASSERT_TRUE(UntilEvents(1));
    EXPECT_EQ(TakeEvents()[0]->eventType, NetEventType::OnConnect);
    // Had the partial frame survived, it could surface here as an event of the new connection.
    client.Read();
    EXPECT_EQ(NetManager::PendingEvents(), 0u);
}

TEST_F(ClientAgainstNodePeer, CallsAtTheWrongMomentDoNothing) {
    WebSocketClient client;
    EXPECT_FALSE(client.SendMessage(kEcho, Bytes{'x'}));
    EXPECT_EQ(client.SendCount(), 0);
    // There has been no Connect() yet, so there is no address to go back to and no transport is
    // made.
    client.Reconnect();
    EXPECT_FALSE(client.HasTransport());
    client.Read();
    client.Close();
    client.Close();
    EXPECT_FALSE(client.IsConnect());
    // "web server" is in the line logged for a connection attempt, so a count of 0 shows that none
    // was made.
    EXPECT_EQ(log.Count("web server"), 0);
    // Sending while still connecting is dropped too and does not count.
    client.Connect(peer.BaseUrl(), 1);
    // No frame has run since Connect(), so the connection cannot be open yet.
    EXPECT_FALSE(client.SendMessage(kEcho, Bytes{'x'}));
    EXPECT_EQ(client.SendCount(), 0);
    ASSERT_TRUE(UntilEvents(1));
    // Takes out the OnConnect, so that an empty queue at the end means Close() added nothing.
    TakeEvents();
    // Close raises no event, and data still on its way is dropped with the transport.
    client.SendMessage(kPush, Int32Body(5));
    client.Close();
    player.Frames(20);
    EXPECT_EQ(NetManager::PendingEvents(), 0u);
    EXPECT_EQ(client.WaitingFrames(), 0u);
}

TEST_F(ClientAgainstNodePeer, ClientDestroyedWhileTheTransportIsDeliveringIsSafe) {
    {
        // Held by pointer in an inner scope, so the client is destroyed after one frame, while the
        // 5000 requested frames are still on their way.
        auto client = std::make_unique<WebSocketClient>();
        ASSERT_TRUE(Connect(*client));
        client->SendMessage(kPush, Int32Body(5000));
        player.Frames(1);
    }
    // Gives late deliveries from the transport a chance to run with the client gone; none of them
    // may queue an event.
    player.Frames(30);
    EXPECT_EQ(NetManager::PendingEvents(), 0u);
}

// Runs without the fixture because the peer needs certificate files on its command line. The test
// therefore clears the shared event queue itself at both ends.
TEST(ClientTls, SelfSignedServerIsRefusedUntilItsAuthorityIsTrusted) {
    kelvo::test::LogCapture log;
    log.Expect("TLS handshake");
    kelvo::test::TestPlayer player;
    // Declared before the peer, so the directory with the certificate files outlasts the process
    // that was given them.
    kelvo::test::TempDir dir;
    NetManager::ClearEvents();
    const auto certs = kelvo::test::MakeTestCertificates(dir.path().string());
    ASSERT_TRUE(certs.error.empty()) << certs.error;
    NodePeer peer({"--cert", certs.certFile, "--key", certs.keyFile});
    ASSERT_TRUE(peer.running()) << peer.error();

    for (const std::string host : {"localhost", "127.0.0.1"}) {
        // Starts each host with an empty log, so that the count of 1 below is about this host.
        log.Clear();
        // Uses the default settings, which do not name the test authority. The handshake fails,
        // and the game sees a ConnectFail and no OnConnect.
        WebSocketClient refused;
        refused.Connect(peer.BaseUrl(true, host), 1);
        ASSERT_TRUE(player.Until([] { return NetManager::PendingEvents() >= 1; }));
        auto events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->eventType, NetEventType::OnDisconnect);
        EXPECT_EQ(events[0]->errorCode, static_cast<int32_t>(ENetError::ConnectFail));
        EXPECT_EQ(log.Count("certificate was refused: its issuer is not trusted", engine::LogType::Error), 1)
            << log.Dump();

        Settings trusting;
        // The one difference from the refused client is this file, so it alone decides whether the
        // same server is accepted.
        trusting.network.trustedCaFile = certs.caFile;
        WebSocketClient accepted(trusting);
        accepted.Connect(peer.BaseUrl(true, host), 1);
        ASSERT_TRUE(player.Until([&] { return accepted.IsConnect() && NetManager::PendingEvents() >= 1; }));
        EXPECT_EQ(TakeEvents()[0]->eventType, NetEventType::OnConnect);
        // The host name went out as SNI; an address literal does not.
        accepted.SendMessage(kInfo);
        // Waits for a frame and not for an event, since the reply reaches the queue only through
        // Read().
        ASSERT_TRUE(player.Until([&] { return accepted.WaitingFrames() == 1; }));
        accepted.Read();
        events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        rapidjson::Document info;
        info.Parse(Text(events[0]->data).c_str());
        ASSERT_TRUE(info.IsObject());
        EXPECT_EQ(std::string(info["servername"].GetString()), host == "localhost" ? "localhost" : "");
        accepted.Close();
    }
    NetManager::ClearEvents();
}

// A certificate from a trusted authority is still refused when it has expired or names another
// host, and the log says which, for a host name and for an address alike.
TEST(ClientTls, ExpiredAndOtherHostsCertificatesAreRefusedWithTheirReason) {
    kelvo::test::LogCapture log;
    log.Expect("TLS handshake");
    kelvo::test::TestPlayer player;
    kelvo::test::TempDir dir;
    NetManager::ClearEvents();
    const auto certs = kelvo::test::MakeTestCertificates(dir.path().string());
    ASSERT_TRUE(certs.error.empty()) << certs.error;
    // With the authority trusted, an unknown issuer is ruled out as the cause, which leaves the
    // expiry date or the host name to explain the refusal.
    Settings trusting;
    trusting.network.trustedCaFile = certs.caFile;
    struct Case {
        std::string cert, host, why;
    };
    // The wrong-name reason quotes the host the client asked for, so it differs between the name
    // and the address.
    const Case cases[] = {
        {certs.expiredCertFile, "localhost", "it has expired"},
        {certs.expiredCertFile, "127.0.0.1", "it has expired"},
        {certs.otherHostCertFile, "localhost", "it names another host than localhost"},
        {certs.otherHostCertFile, "127.0.0.1", "it names another host than 127.0.0.1"},
    };
    for (const Case& c : cases) {
        log.Clear();
        // The certificate is fixed when the peer starts, so each case needs a peer of its own. The
        // same key file fits all of the certificates.
        NodePeer peer({"--cert", c.cert, "--key", certs.keyFile});
        ASSERT_TRUE(peer.running()) << peer.error();
        WebSocketClient client(trusting);
        client.Connect(peer.BaseUrl(true, c.host), 1);
        ASSERT_TRUE(player.Until([] { return NetManager::PendingEvents() >= 1; }));
        // Leaves room for a second event, as a refused handshake must be reported once.
        player.Frames(3);
        auto events = TakeEvents();
        ASSERT_EQ(events.size(), 1u) << c.cert << " " << c.host;
        EXPECT_EQ(events[0]->errorCode, static_cast<int32_t>(ENetError::ConnectFail)) << c.host;
        EXPECT_EQ(log.Count("certificate was refused: " + c.why, engine::LogType::Error), 1)
            << c.cert << " " << c.host << "\n" << log.Dump();
    }
}

}  // namespace
