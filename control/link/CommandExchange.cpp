// SendCommand: applies the link settings, runs the exchange that belongs to
// the command letter and sends the closing signal the letter calls for.

#include <algorithm>
#include <cmath>
#include <exception>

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

// The exchanges a command letter can run.
enum class Exchange { Query, Write, DataFrame, NextBlock, RepeatBlock, Clear, Signal };

// What a command letter runs, and the signal that closes it ('\0': none).
// Only a successful erase is closed; a refused or failed one leaves the port
// open until the next exchange.
struct CommandEntry {
    char letter;
    Exchange exchange;
    char closing;
    bool closesOnlyOnSuccess;
};

constexpr CommandEntry kCommands[] = {
    {'T', Exchange::Query, '~', false},      {'C', Exchange::Query, '~', false},
    {'M', Exchange::Query, '~', false},      {'J', Exchange::Query, '~', false},
    {'B', Exchange::Query, '~', false},      {'H', Exchange::Query, '~', false},
    {'A', Exchange::Query, '~', false},      {'Z', Exchange::Query, '~', false},
    {'I', Exchange::Query, '\0', false},     {'L', Exchange::Query, '\0', false},
    {'S', Exchange::Write, '<', false},      {'P', Exchange::Write, '<', false},
    {'G', Exchange::Write, '<', false},      {'F', Exchange::Write, '<', false},
    {'K', Exchange::Write, '\0', false},     {'U', Exchange::Write, '\0', false},
    {'V', Exchange::Write, '\0', false},     {'|', Exchange::DataFrame, '\0', false},
    {'>', Exchange::NextBlock, '\0', false}, {'&', Exchange::RepeatBlock, '\0', false},
    {'D', Exchange::Clear, '<', true},       {'<', Exchange::Signal, '\0', false},
    {'~', Exchange::Signal, '\0', false},
};

const CommandEntry* FindCommand(const std::string& letter) {
    if (letter.size() != 1) return nullptr;
    for (const CommandEntry& entry : kCommands)
        if (entry.letter == letter[0]) return &entry;
    return nullptr;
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
// answer is no frame, even should its cut-off end look like one. While a
// late answer may still have been on its way (`lateAnswerPossible`), it and
// the answer to this request may have come back to back: two answers are
// never taken for one.
CommandResult FramedResult(const std::string& collected, LineWaits::Framed outcome,
                           bool lateAnswerPossible) {
    int32_t c = code::Ok;
    if (ExchangeFlags::timedOut) c = code::TimedOut;
    if (ExchangeFlags::parityError) c = code::ParityError;
    if (c != code::Ok) return CommandResult{false, c, collected, false};
    const CommandResult bad{false, code::BadFrame, {}, false};
    if (outcome == LineWaits::Framed::Overlong) return bad;
    CommandResult result = DecodeFrame(collected);
    if (result.Success && lateAnswerPossible && JoinsFrames(collected)) return bad;
    return result;
}

// Whether an answer may still come after this exchange: the wait gave up
// on it, or, while a late answer was possible, what it took was a bad frame
// (two answers glued together, or a late answer damaged). A frame that came
// whole on a settled line is all there is, bad or not; a line that talked
// past the longest answer never falls quiet, and is not waited for.
bool LeavesTheLineUnsettled(LineWaits::Framed outcome, const CommandResult& result,
                            bool lateAnswerPossible) {
    if (outcome == LineWaits::Framed::TimedOut) return true;
    return lateAnswerPossible && outcome == LineWaits::Framed::Complete && !result.Success &&
           result.Code == code::BadFrame;
}

// The letters that start a download: their answer is its first block.
bool StartsDownload(char letter) {
    return letter == 'I' || letter == 'L';
}

// Every command but the requests and signals of a download, and the letters
// that start one.
bool StartsAnotherDialogue(const CommandEntry* entry) {
    if (!entry) return false;
    switch (entry->exchange) {
        case Exchange::NextBlock:
        case Exchange::RepeatBlock:
        case Exchange::Signal:
            return false;
        default:
            return !StartsDownload(entry->letter);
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

// The reply time-out rounded to whole milliseconds, halves to the even
// neighbour, as most exchanges wait.
double WholeMs(double exactMs) {
    return std::nearbyint(exactMs);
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
    return TerminalSettingsText(baudRate_, parityMode_);
}

CommandResult KeloControl::SendCommand(const std::string& letter, const std::string& parameter) {
    const CommandEntry* entry = FindCommand(letter);
    // A command of its own while a download is unfinished: the host gave the
    // download up, and other programs may have the line between commands again.
    if (inDialogue_ && StartsAnotherDialogue(entry)) EndDialogue();
    HeldLine held(*this);
    DialogueEndsOnError endsOnError{*this};
    comm_->SetSettings(SettingsText());
    if (!entry) return CommandResult{};

    CommandResult result;
    switch (entry->exchange) {
        case Exchange::Query:
            result = QueryExchange(entry->letter);
            break;
        case Exchange::Write:
            result = WriteExchange(entry->letter, parameter);
            break;
        case Exchange::DataFrame:
            result = DataFrameExchange(parameter);
            break;
        case Exchange::NextBlock:
            result = NextBlockExchange();
            break;
        case Exchange::RepeatBlock:
            result = RepeatBlockExchange();
            break;
        case Exchange::Clear:
            result = ClearExchange(entry->letter);
            break;
        case Exchange::Signal:
            result = SignalExchange(entry->letter);
            break;
    }
    if (entry->closing != '\0' && (result.Success || !entry->closesOnlyOnSuccess))
        SendCommand(std::string(1, entry->closing), "");
    return result;
}

CommandResult KeloControl::QueryExchange(char letter) {
    LineWaits line(*comm_, WholeMs(ReplyTimeoutMs(baudRate_)));
    line.Open();
    line.Write(Addressed(id_, letter));
    line.Drain();
    ExchangeFlags::Clear();
    const bool firstBlock = StartsDownload(letter);
    if (firstBlock) {
        line.ExpectLength(lastBlockLength_);
        line.ExpectLongAnswer();
    }
    std::string collected;
    const LineWaits::Framed outcome = line.FramedWait(collected, false);
    line.Close();
    const bool lateAnswerPossible = blocksToSettle_ > 0;
    CommandResult result = FramedResult(collected, outcome, lateAnswerPossible);
    if (firstBlock && result.Success) lastBlockLength_ = collected.size();
    blocksToSettle_ =
        LeavesTheLineUnsettled(outcome, result, lateAnswerPossible) ? kSettledBlocks : 0;
    return result;
}

CommandResult KeloControl::WriteExchange(char letter, const std::string& parameter) {
    LineWaits line(*comm_, WholeMs(ReplyTimeoutMs(baudRate_)));
    line.Open();
    line.Write(Addressed(id_, letter));
    line.Drain();
    ExchangeFlags::Clear();
    line.SingleReply();  // the go-ahead; its content does not matter
    if (ExchangeFlags::timedOut) {
        line.Close();
        return CommandResult{false, code::TimedOut, {}, false};
    }
    line.Write(EncodeFrame(parameter));
    line.Drain();
    std::string verdict = line.SingleReply();
    line.Close();
    return VerdictResult(verdict);
}

CommandResult KeloControl::DataFrameExchange(const std::string& parameter) {
    LineWaits line(*comm_, WholeMs(ReplyTimeoutMs(baudRate_)));
    line.Open();
    line.Write(EncodeFrame(parameter));
    line.Drain();
    ExchangeFlags::Clear();
    std::string verdict = line.SingleReply();
    line.Close();
    return VerdictResult(verdict);
}

CommandResult KeloControl::NextBlockExchange() {
    return BlockExchange(ctl::ACK, WholeMs(ReplyTimeoutMs(baudRate_)));
}

// The repeat waits the exact time-out, not the rounded one.
CommandResult KeloControl::RepeatBlockExchange() {
    return BlockExchange(ctl::NAK, ReplyTimeoutMs(baudRate_));
}

CommandResult KeloControl::BlockExchange(char request, double timeoutMs) {
    LineWaits line(*comm_, timeoutMs);
    line.Open();
    // After a wait that gave up, a late answer to the earlier request would
    // otherwise be taken for the answer to this one, and every block after
    // it would come one request late: one block stored twice. Should the
    // late answer come only after the line fell quiet, it and the answer to
    // this request come back to back and are refused together.
    const bool lateAnswerPossible = blocksToSettle_ > 0;
    if (lateAnswerPossible) line.Settle(ReplyTimeoutMs(baudRate_));
    line.Write(std::string(1, request));
    line.ExpectLength(lastBlockLength_);
    line.ExpectLongAnswer();
    std::string collected;
    const LineWaits::Framed outcome = line.FramedWait(collected, true);
    CommandResult result;
    if (outcome == LineWaits::Framed::EndOfData) {
        SetErrorCode(code::Ok);
        line.Close();
        result = CommandResult{true, code::Ok, {}, true};
    } else {
        line.Close();
        result = FramedResult(collected, outcome, lateAnswerPossible);
        if (result.Success) lastBlockLength_ = collected.size();
    }
    blocksToSettle_ = LeavesTheLineUnsettled(outcome, result, lateAnswerPossible)
                          ? kSettledBlocks
                          : std::max(blocksToSettle_ - 1, 0);
    return result;
}

void KeloControl::RefuseAnswer() {
    blocksToSettle_ = kSettledBlocks;
}

// The erase yields to the host while the terminal clears its memory.
CommandResult KeloControl::ClearExchange(char letter) {
    LineWaits line(*comm_, ReplyTimeoutMs(baudRate_));
    line.Open();
    line.Write(Addressed(id_, letter));
    line.Drain();
    ExchangeFlags::Clear();
    std::string reply = line.SingleReply(host_.get());
    return VerdictResult(reply);
}

// '<' ends a dialogue with EOT, '~' acknowledges a reply with ACK.
CommandResult KeloControl::SignalExchange(char signal) {
    LineWaits line(*comm_, WholeMs(ReplyTimeoutMs(baudRate_)));
    line.Open();
    line.Write(std::string(1, signal == '<' ? ctl::EOT : ctl::ACK));
    line.Drain();
    line.Close();
    return CommandResult{true, code::Ok, {}, false};
}

}  // namespace kelo
