/*
 * Checks how HandleIncoming takes one read apart and how Frame wraps a text for sending. The text
 * between STX and ETX goes to a handler, here DispatchMessage with a RecordingTarget, and ENQ is
 * answered through the sender. Sender and target write to the same log, so its order shows that
 * the ACK goes out before the first message is handled. A frame cut off at either end of the read
 * leads to no call.
 */
#include "link/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "link/dispatch_table.h"
#include "link/recording_target.h"

namespace dedar::link {
namespace {

using namespace std::string_literals;

// Hex escapes stop at the end of a literal, so each control byte stands in its own literal.
#define STX "\x02"
// Macros, because only adjacent literals are joined: a constant could not stand between them.
#define ETX "\x03"
// Written in one literal with the "B" that follows it in a case below, the escape would be read as
// the single byte 0x5B.
#define ENQ "\x05"

// The sender gets the bare ACK byte; put through Frame it would arrive as \x02\x06\x03.
const char* const kAckSent = "send \x06";

struct ReadCase {
    const char* name;
    std::string received;
    std::vector<std::string> calls;  // frames sent and target calls, in order
    std::string error;               // empty: none expected
};

TEST(FramingTest, HandlesTheFramesOfOneRead) {
    // However many ENQ a read holds and wherever they stand, even behind the last frame, one ACK
    // goes out first. This is why it is also sent when a message then fails. An ENQ inside a frame
    // ends the field as "|" would, so "A", ENQ, "B" gives the call name "A".
    const std::vector<ReadCase> cases = {
        {"two frames in one read, in order",
         STX "UPDATE|EMITTEL|A 1" ETX STX "FUNK|a|02" ETX,
         {"fms A 1", "alarm"},
         ""},
        {"text in front of, between and behind frames is ignored",
         "noise" STX "UPDATE|ANZEIGE" ETX "between" STX "UPDATE|EMITTEL|B2" ETX "tail",
         {"anzeige", "fms B2"},
         ""},
        {"head of a frame split over two reads is dropped",
         STX "UPDATE|ANZEIGE" ETX STX "UPDATE|EMI",
         {"anzeige"},
         ""},
        {"tail of a frame split over two reads is dropped",
         "TTEL|A 1" ETX STX "UPDATE|ANZEIGE" ETX,
         {"anzeige"},
         ""},
        {"ETX without STX", "UPDATE|ANZEIGE" ETX, {}, ""},
        {"further STX bytes stay in the message", STX STX "UPDATE|ANZEIGE" ETX, {"anzeige"}, ""},
        {"empty read", "", {}, ""},
        {"only ENQ gets one ACK", ENQ, {kAckSent}, ""},
        {"three ENQ and two frames get one ACK before the messages",
         ENQ STX "UPDATE|ANZEIGE" ETX ENQ STX "FUNK|a|02" ETX ENQ,
         {kAckSent, "anzeige", "alarm"},
         ""},
        {"ENQ inside a frame gets the ACK and separates fields of the message",
         STX "UPDATE|EMITTEL|A" ENQ "B" ETX,
         {kAckSent, "fms A"},
         ""},
        {"empty frame fails", STX ETX, {}, "List index out of bounds (0)"},
        {"an error drops the frames behind it, what came before stays done",
         STX "UPDATE|ANZEIGE" ETX STX ETX STX "FUNK|a|02" ETX,
         {"anzeige"},
         "List index out of bounds (0)"},
        {"ACK goes out even when a message of the read fails",
         STX "UPDATE|EMITTEL" ETX ENQ,
         {kAckSent},
         "List index out of bounds (2)"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RecordingTarget target;
        const FrameSender send = [&target](const std::string& text) { target.log.push_back("send " + text); };
        std::string error;
        try {
            // An Error from the handler passes through HandleIncoming to the catch below, and the
            // frames behind the failed one are not handled.
            HandleIncoming(c.received, send, [&target](std::string_view message) {
                DispatchMessage(message, "linkhost", target);
            });
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(target.log, c.calls);
        EXPECT_EQ(error, c.error);
    }
}

TEST(FramingTest, FrameWrapsTheTextInStxAndEtx) {
    EXPECT_EQ(Frame("KONFIG|PROGRAMM|ZIVEREZUZODI"), STX "KONFIG|PROGRAMM|ZIVEREZUZODI" ETX);
    // The ACK can be framed like any other text, as a message of one character.
    EXPECT_EQ(Frame(std::string(1, kAck)), "\x02\x06\x03"s);
}

}  // namespace
}  // namespace dedar::link
