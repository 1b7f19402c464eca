// SendCommand: applies the link settings, runs the exchange that belongs to
// the command letter and sends the closing signal the letter calls for.

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>

#include "link/Frame.h"
#include "link/KeloControl.h"
#include "link/LineSettings.h"
#include "link/internal/LineWaits.h"

namespace kelo {

using detail::ExchangeFlags;
using detail::LineWaits;

namespace {

// Block requests that wait for a quiet line after a wait that timed out.
constexpr int kSettledBlocks = 2;

enum class Group {
    Query,
    WriteAndEnd,
    WriteOnly,
    NextBlock,
    DataFrame,
    End,
    Acknowledge,
    Clear,
    RepeatBlock,
    Unknown
};

Group GroupOf(const std::string& letter) {
    if (letter.size() != 1) return Group::Unknown;
    char c = letter[0];
    if (std::string_view("TCMJBHILAZ").find(c) != std::string_view::npos) return Group::Query;
    if (std::string_view("SPGF").find(c) != std::string_view::npos) return Group::WriteAndEnd;
    if (std::string_view("KUV").find(c) != std::string_view::npos) return Group::WriteOnly;
    switch (c) {
        case '>':
            return Group::NextBlock;
        case '|':
            return Group::DataFrame;
        case '<':
            return Group::End;
        case '~':
            return Group::Acknowledge;
        case 'D':
            return Group::Clear;
        case '&':
            return Group::RepeatBlock;
        default:
            return Group::Unknown;
    }
}

// Code of a single-reply exchange: 4 for NAK alone, then 1 for a time-out,
// then 2 for a parity error; each later rule overrides.
int32_t VerdictCode(const std::string& reply) {
    int32_t c = code::Ok;
    if (reply.size() == 1 && reply[0] == ctl::NAK) c = code::Refused;
    if (ExchangeFlags::timedOut) c = code::TimedOut;
    if (ExchangeFlags::parityError) c = code::ParityError;
    return c;
}

CommandResult VerdictResult(const std::string& reply) {
    int32_t c = VerdictCode(reply);
    return CommandResult{c == code::Ok, c, {}, false};
}

// Steps common to the framed exchanges once the wait is over. An overlong
// answer is no frame, even should its cut-off end look like one.
CommandResult FramedResult(const std::string& collected, LineWaits::Framed outcome) {
    int32_t c = code::Ok;
    if (ExchangeFlags::timedOut) c = code::TimedOut;
    if (ExchangeFlags::parityError) c = code::ParityError;
    if (c != code::Ok) return CommandResult{false, c, collected, false};
    if (outcome == LineWaits::Framed::Overlong)
        return CommandResult{false, code::BadFrame, {}, false};
    return DecodeFrame(collected);
}

// Every command but the requests and signals of a download, and the letters
// that start one.
bool StartsAnotherDialogue(Group group, const std::string& letter) {
    switch (group) {
        case Group::NextBlock:
        case Group::RepeatBlock:
        case Group::Acknowledge:
        case Group::End:
        case Group::Unknown:
            return false;
        default:
            return letter != "I" && letter != "L";
    }
}

// A download whose exchange raised (a port error) is over: the line is let
// go with the exchange's own hold.
struct DialogueEndsOnError {
    KeloControl& control;
    int raised = std::uncaught_exceptions();
    ~DialogueEndsOnError() {
        if (std::uncaught_exceptions() > raised) control.EndDialogue();
    }
};

std::string Addressed(int16_t id, char letter) {
    return std::string{ctl::ENQ, AddressChar(id), letter};
}

}  // namespace

bool KeloControl::ParityErrorFlag() {
    return ExchangeFlags::parityError;
}
bool KeloControl::TimedOutFlag() {
    return ExchangeFlags::timedOut;
}
void KeloControl::NoteParityError() {
    ExchangeFlags::parityError = true;
}

double KeloControl::ReplyTimeoutMs(int16_t baudRate) {
    return kelo::ReplyTimeoutMs(baudRate);
}

std::string KeloControl::SettingsText() const {
    std::string text = std::to_string(baudRate_);
    switch (parityMode_) {
        case ParityType::None:
            return text + ",N,8,1";
        case ParityType::Even:
            return text + ",E,7,1";
        case ParityType::Mark:
            return text + ",M,7,1";
        case ParityType::Odd:
            return text + ",O,7,1";
        default:
            return text;  // the serial component refuses it
    }
}

CommandResult KeloControl::SendCommand(const std::string& letter, const std::string& parameter) {
    const Group group = GroupOf(letter);
    // A command of its own while a download is unfinished: the host gave the
    // download up, and other programs may have the line between commands again.
    if (inDialogue_ && StartsAnotherDialogue(group, letter)) EndDialogue();
    HeldLine held(*this);
    DialogueEndsOnError endsOnError{*this};
    comm_->SetSettings(SettingsText());
    if (group == Group::Unknown) return CommandResult{};

    const double exact = ReplyTimeoutMs(baudRate_);
    const double whole = std::nearbyint(exact);  // halves to the even neighbour
    const char c = letter[0];
    CommandResult result;

    switch (group) {
        case Group::Query: {
            LineWaits line(*comm_, whole);
            line.Open();
            line.Write(Addressed(id_, c));
            line.Drain();
            ExchangeFlags::Clear();
            std::string collected;
            const LineWaits::Framed outcome = line.FramedWait(collected, false);
            line.Close();
            result = FramedResult(collected, outcome);
            blocksToSettle_ = outcome == LineWaits::Framed::TimedOut ? kSettledBlocks : 0;
            if (c != 'I' && c != 'L') SendCommand("~", "");
            break;
        }
        case Group::WriteAndEnd:
        case Group::WriteOnly: {
            LineWaits line(*comm_, whole);
            line.Open();
            line.Write(Addressed(id_, c));
            line.Drain();
            ExchangeFlags::Clear();
            line.SingleReply();  // the go-ahead; its content does not matter
            if (ExchangeFlags::timedOut) {
                line.Close();
                result = CommandResult{false, code::TimedOut, {}, false};
            } else {
                line.Write(EncodeFrame(parameter));
                line.Drain();
                std::string verdict = line.SingleReply();
                line.Close();
                result = VerdictResult(verdict);
            }
            if (group == Group::WriteAndEnd) SendCommand("<", "");
            break;
        }
        case Group::DataFrame: {
            LineWaits line(*comm_, whole);
            line.Open();
            line.Write(EncodeFrame(parameter));
            line.Drain();
            ExchangeFlags::Clear();
            std::string verdict = line.SingleReply();
            line.Close();
            result = VerdictResult(verdict);
            break;
        }
        case Group::NextBlock:
        case Group::RepeatBlock: {
            LineWaits line(*comm_, group == Group::NextBlock ? whole : exact);
            line.Open();
            // After a wait that timed out, a late answer to the earlier request
            // would otherwise be taken for the answer to this one, and every
            // block after it would come one request late: one block stored
            // twice. A complete frame (sound or not) leaves nothing to come.
            if (blocksToSettle_ > 0) line.Settle(exact);
            line.Write(std::string(1, group == Group::NextBlock ? ctl::ACK : ctl::NAK));
            std::string collected;
            const LineWaits::Framed outcome = line.FramedWait(collected, true);
            if (outcome == LineWaits::Framed::EndOfData) {
                SetErrorCode(code::Ok);
                line.Close();
                result = CommandResult{true, code::Ok, {}, true};
            } else {
                line.Close();
                result = FramedResult(collected, outcome);
            }
            blocksToSettle_ = outcome == LineWaits::Framed::TimedOut
                                  ? kSettledBlocks
                                  : std::max(blocksToSettle_ - 1, 0);
            break;
        }
        case Group::Clear: {
            LineWaits line(*comm_, exact);
            line.Open();
            line.Write(Addressed(id_, c));
            line.Drain();
            ExchangeFlags::Clear();
            std::string reply = line.SingleReply(host_.get());
            result = VerdictResult(reply);
            // A refused or failed erase leaves the port open until the next exchange.
            if (result.Success) SendCommand("<", "");
            break;
        }
        case Group::End:
        case Group::Acknowledge: {
            LineWaits line(*comm_, whole);
            line.Open();
            line.Write(std::string(1, group == Group::End ? ctl::EOT : ctl::ACK));
            line.Drain();
            line.Close();
            result = CommandResult{true, code::Ok, {}, false};
            break;
        }
        case Group::Unknown:
            break;
    }
    return result;
}

}  // namespace kelo
