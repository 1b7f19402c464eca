#pragma once
// Undoes the marking the terminal driver applies to received bytes when the
// line reports receive errors in-band (PARMRK): a byte x received with a
// parity or framing error arrives as FF 00 x, a break as FF 00 00, and every
// real 0xFF byte is doubled to FF FF. A mark may be split across two reads,
// so the decoder keeps its state from one chunk to the next.

#include <string>
#include <string_view>

namespace kelo::detail {

class ParmrkDecoder {
  public:
    // `dataBits` (5 to 8) sets the mask applied to every delivered byte, so
    // that a line of fewer data bits never hands on a stray high bit.
    explicit ParmrkDecoder(int dataBits = 8) { SetDataBits(dataBits); }
    void SetDataBits(int dataBits);

    // Appends the data bytes of `chunk` to `out`; returns how many of them
    // arrived marked as received in error.
    //
    // A marked byte is delivered (masked) like any other. FF 00 00 is both a
    // break and a 0 byte received with an error: the two cannot be told
    // apart, and the block check character of a frame can be 0, so it counts
    // as a 0 byte received in error. A real break in the middle of an answer
    // spoils that answer anyway, and reporting it as a receive error says so.
    int Feed(std::string_view chunk, std::string& out);

    // Forgets a mark begun but not finished (a new open of the line).
    void Reset() { state_ = State::Data; }
    // True while the last chunk ended inside a mark.
    bool MidMark() const { return state_ != State::Data; }

  private:
    enum class State { Data, SawFF, SawFF00 };
    State state_ = State::Data;
    unsigned char mask_ = 0xFF;
};

}  // namespace kelo::detail
