// The development game server's checks and answers, frame by frame, without a network.
#include <gtest/gtest.h>

#include "apps/devserver/GameProtocol.h"
#include "client/net/FrameProof.h"
#include "client/util/Settings.h"

using namespace kelvo;

namespace {

using devserver::Bytes;
using devserver::GameConnection;

// Feeds hand-built client frames to GameConnection::Handle and checks the reply: the messages to
// send back, or the close flag with its code and reason. The time is passed in with each call, so
// this fixed value stands for the server clock and token times are set relative to it. A
// connection remembers the sequence it expects next, so frames sent to the same one must count up
// from 1.
constexpr double kNow = 1766620800.0;

FrameProofValues Proof() { return FrameProofValues::FromSettings(Settings()); }

// The proof parameter lets a case build its frame with another salt or key while the connection
// still checks against the default one.
Bytes ClientFrame(int32_t seconds, int32_t seq, int32_t msgID, const Bytes& body, const FrameProofValues& proof = Proof()) {
    const auto plain = frameproof::TokenPlaintext(seconds, seq);
    const Bytes des = frameproof::DesCbcEncrypt(plain, proof.desKey, proof.desIv);
    return frameproof::BuildClientFrame(proof.preCrcBytes, std::span<const uint8_t, 8>(des.data(), 8), msgID, body);
}

// Little-endian, lowest byte first: 10001 is 0x2711 and gives 11 27 00 00. The cast to unsigned
// makes the shift of a negative value such as -4 well defined.
Bytes Int32(int32_t v) {
    Bytes b(4);
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    return b;
}

TEST(GameProtocol, RefusesEveryBadFrameWithAReasonNamingTheFault) {
    struct Case {
        const char* name;
        Bytes frame;
        const char* reason;
    };
    Settings otherSalt;
    otherSalt.network.crcSalt = "other!!";
    Settings otherKey;
    otherKey.network.desKey = "otherKey";
    Bytes cut = ClientFrame(static_cast<int32_t>(kNow), 1, 1, Bytes{1, 2, 3});
    // The full frame has 24 + 3 = 27 bytes and a length field of 23, which leaves out its own four
    // bytes. With one byte gone, 26 bytes would need 22.
    cut.pop_back();
    Bytes hugeLength = ClientFrame(static_cast<int32_t>(kNow), 1, 1, {});
    // The top byte of the little-endian length turns 20 (0x14) into 0x7f000014, which is
    // 2130706452. The range is reported rather than the mismatch with the frame's real size.
    hugeLength[3] = 0x7f;
    const Case cases[] = {
        {"short", Bytes{1, 2, 3}, "bad frame: frame of 3 bytes is shorter than the 24-byte header"},
        {"cut", cut, "bad frame: length field 23 does not match the 26-byte frame (expected 22)"},
        {"huge length", hugeLength, "bad frame: length 2130706452 outside 20..1048576"},
        {"salt", ClientFrame(static_cast<int32_t>(kNow), 1, 1, {}, FrameProofValues::FromSettings(otherSalt)),
         "bad frame: CRC mismatch"},
        {"key", ClientFrame(static_cast<int32_t>(kNow), 1, 1, {}, FrameProofValues::FromSettings(otherKey)), "bad frame: "},
        {"sequence starts at 2", ClientFrame(static_cast<int32_t>(kNow), 2, 1, {}), "bad frame: sequence 2, expected 1"},
        {"sequence 0", ClientFrame(static_cast<int32_t>(kNow), 0, 1, {}), "bad frame: sequence 0, expected 1"},
        {"61 s late", ClientFrame(static_cast<int32_t>(kNow) - 61, 1, 1, {}), "bad frame: token time -61 s off the server clock"},
        {"61 s early", ClientFrame(static_cast<int32_t>(kNow) + 61, 1, 1, {}), "bad frame: token time 61 s off the server clock"},
    };
    for (const Case& c : cases) {
        // A new connection per case expects sequence 1. Its second argument, 1 << 20, is the upper
        // length bound of 1048576 quoted in the reason.
        GameConnection connection(Proof(), 1 << 20);
        const auto reply = connection.Handle(c.frame, kNow);
        EXPECT_TRUE(reply.close) << c.name;
        EXPECT_EQ(reply.closeCode, 1008) << c.name;
        // rfind from position 0 matches only at the start, so a case may give just the first part
        // of the reason, as the wrong key does.
        EXPECT_EQ(reply.closeReason.rfind(c.reason, 0), 0u) << c.name << ": " << reply.closeReason;
        EXPECT_TRUE(reply.messages.empty()) << c.name;
        EXPECT_EQ(connection.accepted(), 0) << c.name;
    }
}

TEST(GameProtocol, AcceptsAMinuteEitherWayAndSequencesCountingUp) {
    GameConnection connection(Proof(), 1 << 20);
    const int32_t now = static_cast<int32_t>(kNow);
    for (int32_t seq = 1; seq <= 3; ++seq) {
        // Frames 1 and 3 are 60 s behind and frame 2 is 60 s ahead, the last accepted second on
        // each side. Token times may therefore jump back between frames, as each is compared with
        // the server clock alone.
        const auto reply = connection.Handle(ClientFrame(now + (seq == 2 ? 60 : -60), seq, 1, Bytes{'x'}), kNow);
        EXPECT_FALSE(reply.close) << seq << reply.closeReason;
    }
    // A replayed sequence number is refused.
    const auto replay = connection.Handle(ClientFrame(now, 3, 1, {}), kNow);
    EXPECT_TRUE(replay.close);
    EXPECT_EQ(replay.closeReason, "bad frame: sequence 3, expected 4");
}

TEST(GameProtocol, EchoPushCloseAndUnknownIds) {
    GameConnection connection(Proof(), 1 << 20);
    const int32_t now = static_cast<int32_t>(kNow);
    auto echo = connection.Handle(ClientFrame(now, 1, 1, Bytes{'h', 0, 'i'}), kNow);
    ASSERT_EQ(echo.messages.size(), 1u);
    EXPECT_EQ(echo.messages[0], devserver::ServerFrame(1, 0, Bytes{'h', 0, 'i'}));

    auto push = connection.Handle(ClientFrame(now, 2, 2, Int32(3)), kNow);
    ASSERT_EQ(push.messages.size(), 1u);  // all frames in one WebSocket message
    Bytes expected;
    for (int32_t i = 0; i < 3; ++i) {
        // Each pushed frame has its index both as error code and as body, and the frames are
        // joined in order.
        const Bytes one = devserver::ServerFrame(2, i, Int32(i));
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(push.messages[0], expected);

    int32_t seq = 3;
    // A missing, zero, negative or too large count gets a 400 answer and the connection stays
    // open. Each refusal still uses up a sequence number, 3 to 6, so the next frame must be 7.
    for (const Bytes& bad : {Bytes{}, Int32(0), Int32(-4), Int32(10001)}) {
        auto refused = connection.Handle(ClientFrame(now, seq++, 2, bad), kNow);
        ASSERT_EQ(refused.messages.size(), 1u);
        EXPECT_EQ(refused.messages[0], devserver::ServerFrame(2, 400, {}));
        EXPECT_FALSE(refused.close);
    }

    auto unknown = connection.Handle(ClientFrame(now, 7, 99, {}), kNow);
    ASSERT_EQ(unknown.messages.size(), 1u);
    // The 404 goes out under the unknown ID itself, and the connection still takes the next frame.
    EXPECT_EQ(unknown.messages[0], devserver::ServerFrame(99, 404, {}));

    // A close request is a four-byte code followed by the reason text.
    Bytes closeBody = Int32(4000);
    closeBody.insert(closeBody.end(), {'b', 'y', 'e'});
    auto close = connection.Handle(ClientFrame(now, 8, 3, closeBody), kNow);
    EXPECT_TRUE(close.close);
    EXPECT_EQ(close.closeCode, 4000);
    EXPECT_EQ(close.closeReason, "bye");
    // A code no server may send becomes 1000.
    GameConnection other(Proof(), 1 << 20);
    // 1006 is reserved by the WebSocket protocol and must not appear in a close frame. The body
    // ends after the code, so the default reason is used.
    auto reserved = other.Handle(ClientFrame(now, 1, 3, Int32(1006)), kNow);
    EXPECT_EQ(reserved.closeCode, 1000);
    EXPECT_EQ(reserved.closeReason, "closed on request");
}

}  // namespace
