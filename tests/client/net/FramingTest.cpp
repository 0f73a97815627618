// Framing, reassembly and decoding of game-server frames, and the proof on client frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/net/ByteArrayBuffer.h"
#include "client/net/ByteCode.h"
#include "client/net/FrameProof.h"
#include "client/net/Nat64Address.h"
#include "client/net/WebSocketClient.h"
#include "client/util/Settings.h"

using namespace kelvo;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, so -2 becomes fe ff ff ff. The shifts run on the unsigned copy, which
// keeps the result independent of the sign of v.
void PutInt32(Bytes& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Reads the little-endian layout PutInt32 writes. The top byte is widened to uint32_t before its
// shift, since a byte of 0x80 or more moved up by 24 would not fit a signed int. There is no
// bounds check: the caller must have at + 4 bytes in hand.
int32_t GetInt32(const Bytes& in, std::size_t at) {
    return static_cast<int32_t>(in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24);
}

// A server frame: length, type id, error code, body.
Bytes ServerFrame(int32_t typeId, int32_t errorCode, const std::string& body) {
    Bytes f;
    // The length counts type id, error code and body but not its own four bytes: "hello" declares
    // 8 + 5 = 13 and makes a frame of 17 bytes.
    PutInt32(f, static_cast<int32_t>(8 + body.size()));
    PutInt32(f, typeId);
    PutInt32(f, errorCode);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Half-open range: from is included, to is not. Nothing is clamped, so to must not exceed
// b.size().
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

// One stream cut into payloads. expected runs parallel to payloads and must have the same size; an
// empty entry means that split must return null after that payload.
struct ReassemblyCase {
    const char* name;
    std::vector<Bytes> payloads;
    // Frames produced after each payload (by one split), in order.
    std::vector<std::vector<Bytes>> expected;
    // State after the last payload.
    bool bufferAbsent;
    // Length declared by a prefix that was read while its frame is still incomplete, or 0 when no
    // frame is awaited.
    int32_t pendingLength;
};

// The cuts below rely on these sizes: a is 17 bytes, b is 18 and c is 12, so changing a body moves
// the seams.
std::vector<ReassemblyCase> Cases() {
    const Bytes a = ServerFrame(101, 0, "hello");
    const Bytes b = ServerFrame(102, 7, "world!");
    // With no body the frame is only prefix and head, and it declares the smallest accepted
    // length, 8.
    const Bytes c = ServerFrame(103, -2, "");
    std::vector<ReassemblyCase> cases;
    cases.push_back({"TwoFramesInOneMessage", {Concat({a, b})}, {{a, b}}, true, 0});
    cases.push_back({"PrefixCutAfterTwoBytes", {Slice(a, 0, 2), Slice(a, 2, a.size())}, {{}, {a}}, true, 0});
    cases.push_back({"PayloadEndsExactlyAfterPrefix", {Slice(a, 0, 4), Slice(a, 4, a.size())}, {{}, {a}}, true, 0});
    // Seven bytes of b are its whole prefix and three bytes of its type id, so the length is known
    // while the head is still cut; the second payload brings the other 11.
    cases.push_back({"FrameThenHalfOfNext", {Concat({a, Slice(b, 0, 7)}), Slice(b, 7, b.size())}, {{a}, {b}}, true, 0});
    // The one case that ends with a length pending. Nothing follows b's prefix, so no buffer is
    // kept, yet the 14 bytes it declared must still be remembered.
    cases.push_back({"FrameThenBarePrefix", {Concat({a, Slice(b, 0, 4)})}, {{a}}, true, 8 + 6});
    cases.push_back({"TwelveByteFrameAfterLongerOne", {Concat({b, c})}, {{b, c}}, true, 0});
    // One frame spread over 1-byte messages: nothing until its last byte.
    ReassemblyCase drip{"OneFrameOverOneByteMessages", {}, {}, true, 0};
    // Makes 18 payloads for b. Only the one with i = 17 completes the frame; the 17 before it
    // expect null.
    for (std::size_t i = 0; i < b.size(); ++i) {
        drip.payloads.push_back(Slice(b, i, i + 1));
        drip.expected.push_back(i + 1 == b.size() ? std::vector<Bytes>{b} : std::vector<Bytes>{});
    }
    cases.push_back(drip);
    // Three frames whose seams all fall inside other frames.
    const Bytes all = Concat({a, b, c});
    // The 47-byte stream is cut at 3, inside a's prefix, and at 20, three bytes into b's prefix
    // because a ends at 17. The middle payload therefore yields a alone, and the last yields both
    // b and c.
    cases.push_back({"SeamsInsideFrames", {Slice(all, 0, 3), Slice(all, 3, 20), Slice(all, 20, all.size())},
                     {{}, {a}, {b, c}}, true, 0});
    return cases;
}

class Reassembly : public testing::TestWithParam<ReassemblyCase> {};

TEST_P(Reassembly, YieldsWholeFramesInOrder) {
    const ReassemblyCase& tc = GetParam();
    ByteArrayBuffer buffer;
    for (std::size_t i = 0; i < tc.payloads.size(); ++i) {
        buffer.pushByteArray(tc.payloads[i]);
        EXPECT_EQ(buffer.split(), tc.expected[i]) << "payload " << i;
    }
    EXPECT_EQ(!buffer.HasBuffer(), tc.bufferAbsent);
    EXPECT_EQ(buffer.PendingLength(), tc.pendingLength);
    if (!buffer.HasBuffer()) {
        EXPECT_EQ(buffer.ReadPosition(), 0u);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Framing, Reassembly, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ReassemblyCase>& info) { return std::string(info.param.name); });

TEST(Framing, PrefixAloneIsConsumedAndTheNextPayloadStartsTheFrame) {
    const Bytes a = ServerFrame(5, 6, "abc");
    ByteArrayBuffer buffer;
    buffer.pushByteArray(Slice(a, 0, 4));
    EXPECT_TRUE(buffer.split().empty());
    // The prefix was read: the buffer is released and the awaited length is pending.
    EXPECT_EQ(buffer.PendingLength(), 11);
    buffer.pushByteArray(Slice(a, 4, a.size()));
    EXPECT_EQ(buffer.split(), std::vector<Bytes>{a});
    EXPECT_FALSE(buffer.HasBuffer());
    EXPECT_EQ(buffer.ReadPosition(), 0u);
}

TEST(Framing, StreamEndingInsideFramesKeepsOnlyTheUnreadTail) {
    // Every payload completes one frame and starts the next: the pending bytes must not pile up.
    ByteArrayBuffer buffer;
    std::string body(1000, 'x');
    const Bytes f = ServerFrame(1, 0, body);
    Bytes stream;
    for (int i = 0; i < 200; ++i) stream.insert(stream.end(), f.begin(), f.end());
    std::size_t delivered = 0, at = 0, largest = 0;
    while (at < stream.size()) {
        const std::size_t next = std::min(stream.size(), at + f.size() + 3);
        buffer.pushByteArray(Slice(stream, at, next));
        at = next;
        const std::vector<Bytes> frames = buffer.split();
        for (const Bytes& frame : frames) EXPECT_EQ(frame, f);
        delivered += frames.size();
        largest = std::max(largest, buffer.BufferedBytes());
    }
    EXPECT_EQ(delivered, 200u);
    EXPECT_LT(largest, 2 * f.size());
}

TEST(Framing, RejectsDeclaredLengthsOutsideTheAcceptedRange) {
    for (int32_t declared : {-1, INT32_MIN, 0, 7, 1025}) {
        ByteArrayBuffer buffer(1024);
        Bytes payload;
        PutInt32(payload, declared);
        try {
            buffer.pushByteArray(payload);
            FAIL() << "accepted length " << declared;
        } catch (const FrameLengthError& e) {
            EXPECT_EQ(e.declared, declared);
            EXPECT_NE(std::string(e.what()).find(std::to_string(declared)), std::string::npos) << e.what();
        }
        EXPECT_EQ(buffer.PendingLength(), 0) << declared;
    }
    // The bounds themselves are accepted (declared, not yet allocated).
    for (int32_t declared : {8, 1024}) {
        ByteArrayBuffer buffer(1024);
        Bytes payload;
        PutInt32(payload, declared);
        buffer.pushByteArray(payload);
        EXPECT_EQ(buffer.PendingLength(), declared);
        EXPECT_TRUE(buffer.split().empty());
    }
}

TEST(Framing, BadLengthAfterGoodFramesHandsTheGoodOnesOverWithTheError) {
    const Bytes a = ServerFrame(1, 0, "ok");
    Bytes bad;
    PutInt32(bad, -20);
    ByteArrayBuffer buffer;
    buffer.pushByteArray(Concat({a, a, bad}));
    try {
        buffer.split();
        FAIL() << "the bad length was accepted";
    } catch (const FrameLengthError& e) {
        EXPECT_EQ(e.declared, -20);
        EXPECT_EQ(e.completed, (std::vector<Bytes>{a, a}));
    }
}

TEST(Framing, DecodesHeadAndBodyAndGivesBodylessFramesTheSharedZeroBlock) {
    WebSocketClient client;
    const auto twelve = ServerFrame(42, -3, "");
    ASSERT_EQ(twelve.size(), 12u);
    auto code = client.decodeSocketByteArray(&twelve);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->getTypeId(), 42);
    EXPECT_EQ(code->getErrorCode(), -3);
    EXPECT_EQ(code->getBody(), ByteCode::_base_body);
    EXPECT_EQ(code->getBody()->size(), 1024u);
    EXPECT_EQ(std::count(code->getBody()->begin(), code->getBody()->end(), 0), 1024);
    EXPECT_EQ(code->getLength(), 8u + 1024u);

    const auto longer = ServerFrame(7, 9, "body");
    code = client.decodeSocketByteArray(&longer);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code->getBody(), (Bytes{'b', 'o', 'd', 'y'}));
    EXPECT_EQ(code->getLength(), 12u);
    // The head passed through the client's scratch array.
    EXPECT_EQ(GetInt32(Bytes(client.ScratchHead().begin(), client.ScratchHead().end()), 0), 7);

    const Bytes empty;
    EXPECT_FALSE(client.decodeSocketByteArray(&empty));
    EXPECT_FALSE(client.decodeSocketByteArray(nullptr));
    const Bytes shortFrame = Slice(twelve, 0, 9);
    EXPECT_FALSE(client.decodeSocketByteArray(&shortFrame));
}

// Default settings apart from the salt, so two proofs made here differ only through it.
FrameProofValues Proof(const std::string& salt = "kelvoNS") {
    Settings s;
    s.network.crcSalt = salt;
    return FrameProofValues::FromSettings(s);
}

TEST(Framing, EmptyBodyClientFrameIs24BytesWithLength20) {
    const FrameProofValues proof = Proof();
    const uint8_t token[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes frame = frameproof::BuildClientFrame(proof.preCrcBytes, token, 77, {});
    // Layout: length at 0, CRC at 4, token at 8, type id at 16 and a zero field at 20. The length
    // leaves out its own four bytes, hence 20 for a frame of 24.
    ASSERT_EQ(frame.size(), 24u);
    EXPECT_EQ(GetInt32(frame, 0), 20);
    EXPECT_EQ(GetInt32(frame, 16), 77);
    EXPECT_EQ(GetInt32(frame, 20), 0);
    EXPECT_EQ(Slice(frame, 8, 16), Bytes(token, token + 8));
}

TEST(Framing, CrcCoversTheSaltThatIsNeverSent) {
    const uint8_t token[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const Bytes body = {'p', 'i', 'n', 'g'};
    const Bytes one = frameproof::BuildClientFrame(Proof("saltAAA").preCrcBytes, token, 1, body);
    const Bytes two = frameproof::BuildClientFrame(Proof("saltAAB").preCrcBytes, token, 1, body);
    // The salts differ in their last character only, which must already change the CRC at bytes 4
    // to 7.
    EXPECT_NE(GetInt32(one, 4), GetInt32(two, 4));
    // Everything but the CRC is identical: the salt travels nowhere else.
    EXPECT_EQ(Slice(one, 8, one.size()), Slice(two, 8, two.size()));
    std::string error;
    EXPECT_TRUE(frameproof::ParseClientFrame(one, Proof("saltAAA"), error)) << error;
    // The parser computes the CRC again from its own salt, so an intact frame fails when the two
    // sides disagree on it.
    EXPECT_FALSE(frameproof::ParseClientFrame(one, Proof("saltAAB"), error));
    EXPECT_EQ(error, "CRC mismatch");
}

TEST(Framing, TokensOfOneSecondDifferBySequenceAndDecryptToTimeAndSequence) {
    WebSocketClient client;
    client.SetClock([] { return 1766620800.4; });
    const Bytes first = client.eightDESEncry(1);
    const Bytes second = client.eightDESEncry(2);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_NE(Slice(first, 0, 8), Slice(second, 0, 8));
    const FrameProofValues proof = Proof();
    const auto plain =
        frameproof::DesCbcDecryptBlock(std::span<const uint8_t, 8>(first.data(), 8), proof.desKey, proof.desIv);
    const Bytes p(plain.begin(), plain.end());
    EXPECT_EQ(GetInt32(p, 0), 1766620800);
    EXPECT_EQ(GetInt32(p, 4), 1);
}

TEST(Framing, SecondsRoundToNearestWithHalvesToEven) {
    WebSocketClient client;
    const FrameProofValues proof = Proof();
    struct Case {
        double now;
        int32_t seconds;
    };
    for (const Case c : {Case{100.5, 100}, Case{101.5, 102}, Case{101.49, 101}, Case{101.51, 102}}) {
        client.SetClock([c] { return c.now; });
        const Bytes token = client.eightDESEncry(3);
        const auto plain =
            frameproof::DesCbcDecryptBlock(std::span<const uint8_t, 8>(token.data(), 8), proof.desKey, proof.desIv);
        EXPECT_EQ(GetInt32(Bytes(plain.begin(), plain.end()), 0), c.seconds) << c.now;
    }
}

TEST(Framing, ParseClientFrameRejectsLengthAndReservedFaults) {
    const FrameProofValues proof = Proof();
    const uint8_t token[8] = {};
    // Three body bytes make the length field 20 + 3 = 23 and the frame 27 bytes.
    Bytes frame = frameproof::BuildClientFrame(proof.preCrcBytes, token, 3, Bytes{1, 2, 3});
    std::string error;
    // Without the last byte only 22 bytes follow the length field, which still says 23.
    Bytes cut = Slice(frame, 0, frame.size() - 1);
    EXPECT_FALSE(frameproof::ParseClientFrame(cut, proof, error));
    EXPECT_NE(error.find("length field 23"), std::string::npos) << error;
    EXPECT_FALSE(frameproof::ParseClientFrame(Slice(frame, 0, 10), proof, error));
    Bytes flipped = frame;
    // The size stays right, so the frame passes the length check and fails at the CRC.
    flipped.back() ^= 1;
    EXPECT_FALSE(frameproof::ParseClientFrame(flipped, proof, error));
    EXPECT_EQ(error, "CRC mismatch");
}

}  // namespace

namespace {

TEST(Nat64, DottedAddressesBecomeTheWellKnownPrefixFormAndOthersStayAsGiven) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"192.0.2.33", "64:ff9b::c000:0221"},
        {"10.0.0.1", "64:ff9b::0a00:0001"},
        {"255.255.255.255", "64:ff9b::ffff:ffff"},
        {"::1", "::1"},
        {"64:ff9b::a00:1", "64:ff9b::a00:1"},
        {"game.example.org", "game.example.org"},
        {"10.0.0.1a", "10.0.0.1a"},
    };
    for (const Case& c : cases) EXPECT_EQ(WebSocketClient::FromIPv4ToIPv6(c.in), c.out) << c.in;
    EXPECT_TRUE(kelvo::Nat64Address::isNumber({"1", "22"}));
    EXPECT_FALSE(kelvo::Nat64Address::isNumber({"1", "x2"}));
    EXPECT_EQ(kelvo::Nat64Address::FromDecimalToHexa("7"), "07");
    EXPECT_EQ(kelvo::Nat64Address::FromDecimalToHexa("171"), "ab");
    // Texts that are no decimal number have no hexadecimal form, and never throw.
    EXPECT_EQ(kelvo::Nat64Address::FromDecimalToHexa(""), "");
    EXPECT_EQ(kelvo::Nat64Address::FromDecimalToHexa("-1"), "");
    EXPECT_EQ(WebSocketClient::FromIPv4ToIPv6("1.2.3"), "1.2.3");
    EXPECT_EQ(WebSocketClient::FromIPv4ToIPv6("1..2.3"), "1..2.3");
}

}  // namespace

namespace {

// Random streams of frames (some with a bad length somewhere) cut at random seams: the frames that
// come out are, in order, exactly those a plain sequential reading of the stream finds before the
// first bad length, and the bad length is reported as such.
TEST(Framing, RandomStreamsCutAnywhereMatchASequentialReading) {
    std::mt19937 rng(20261225);
    constexpr int32_t kMax = 4096;
    for (int round = 0; round < 2000; ++round) {
        Bytes stream;
        std::vector<Bytes> expected;
        const int frames = static_cast<int>(rng() % 12);
        bool poisoned = false;
        for (int i = 0; i < frames && !poisoned; ++i) {
            if (rng() % 25 == 0) {
                const int32_t bad[] = {-1, 0, 7, kMax + 1, INT32_MIN, INT32_MAX};
                PutInt32(stream, bad[rng() % 6]);
                stream.resize(stream.size() + rng() % 40, 0xab);
                poisoned = true;
                break;
            }
            std::string body(rng() % 300, '\0');
            for (char& c : body) c = static_cast<char>(rng());
            const Bytes f = ServerFrame(static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), body);
            expected.push_back(f);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        // A partial frame at the end stays pending.
        if (!poisoned && rng() % 2) {
            const Bytes f = ServerFrame(1, 2, std::string(50, 'p'));
            stream.insert(stream.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(rng() % f.size()));
        }
        ByteArrayBuffer buffer(kMax);
        std::vector<Bytes> got;
        bool rejected = false;
        std::size_t at = 0;
        while (at < stream.size() && !rejected) {
            const std::size_t cut = std::min(stream.size(), at + 1 + rng() % 64);
            try {
                buffer.pushByteArray(Slice(stream, at, cut));
                const std::vector<Bytes> out = buffer.split();
                got.insert(got.end(), out.begin(), out.end());
            } catch (const FrameLengthError& e) {
                got.insert(got.end(), e.completed.begin(), e.completed.end());
                rejected = true;
            }
            at = cut;
        }
        ASSERT_EQ(got, expected) << "round " << round;
        // A bad length is reported once every byte before it has arrived.
        EXPECT_EQ(rejected, poisoned) << "round " << round;
    }
}

}  // namespace
