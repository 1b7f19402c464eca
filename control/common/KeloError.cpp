/*
 * Builds the library's numbered exceptions. A KeloError keeps its number and description and gives
 * runtime_error the message "error N: description", or just "error N" when there is no
 * description. Raise(number) takes its description from the string table in ErrorText, while the
 * two-argument Raise keeps the caller's text.
 */
#include "common/KeloError.h"

#include <utility>

namespace kelo {

namespace {
std::string WhatText(int32_t number, const std::string& description) {
    std::string text = "error " + std::to_string(number);
    // Number 6 with "Overflow" gives "error 6: Overflow"; an empty description leaves just "error
    // 382".
    if (!description.empty()) text += ": " + description;
    return text;
}
}  // namespace

KeloError::KeloError(int32_t number, std::string description)
    : std::runtime_error(WhatText(number, description)),
      number_(number),
      description_(std::move(description)) {}

std::string ErrorText(int32_t number) {
    switch (number) {
        case err::MistakeValue:
            return "Mistake value has been given !";
        case err::TooManyItems:
            return "Too many item in the Collection !";
        case err::DataFormat:
            return "Error Data Format !";
        case err::InvalidArgument:
            return "Invalid procedure call or argument";
        case err::Overflow:
            return "Overflow";
        case err::TypeMismatch:
            return "Type mismatch";
        case err::ObjectNotSet:
            return "Object variable or With block variable not set";
        case err::FileAccess:
            return "Path/File access error";
        case err::InvalidPropertyValue:
            return "Invalid property value";
        case err::DuplicateKey:
            return "This key is already associated with an element of this collection";
        default:
            // 382 is raised without a description of its own.
            return "";
    }
}

void Raise(int32_t number) {
    // Numbers missing from the table get an empty description, so their Why() falls back to the
    // what() text.
    throw KeloError(number, ErrorText(number));
}

void Raise(int32_t number, std::string description) {
    throw KeloError(number, std::move(description));
}

}  // namespace kelo
