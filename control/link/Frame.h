#pragma once
// Line frames: STX, data, ETX, block check character (the XOR of every byte
// from STX to ETX). Texts hold one character per byte.

#include <cstdint>
#include <span>
#include <string>

#include "KeloCtrlExport.h"
#include "link/CommandResult.h"

namespace kelo {

namespace ctl {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
}  // namespace ctl

// The address character of terminal `id`: the character with code id + 48.
KELO_API char AddressChar(int id);

// The frame for `text`; the empty text gives the empty frame (nothing is sent).
KELO_API std::string EncodeFrame(const std::string& text);
// Whether the last byte is the XOR of all bytes before it.
KELO_API bool CheckFrame(const std::string& frame);
// Success with the data, or code 5 for a frame that is not sound.
KELO_API CommandResult DecodeFrame(const std::string& frame);
KELO_API std::string BytesToText(std::span<const uint8_t> bytes);

// The completion rule of a framed wait: the text collected so far is longer
// than one character and its second-to-last character is ETX.
KELO_API bool FrameComplete(const std::string& collected);

// Whether `frame`, a sound frame, is two or more sound frames back to back:
// a shorter sound frame at its start with STX right behind it. Two answers
// that came together (a late answer and the answer to the request after it)
// always pass the block check together, since each sound frame XORs to 0.
// A single frame looks so only when its data holds ETX, then the block check
// of everything before it, then STX.
KELO_API bool JoinsFrames(const std::string& frame);

}  // namespace kelo
