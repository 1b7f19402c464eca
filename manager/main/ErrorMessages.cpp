/*
 * Turns error numbers and caught exceptions into the text shown to the operator.
 * StandardErrorMessage maps a number to a fixed wording. ErrorNumber and ErrorDescription look
 * inside an exception: a KeloError gives its own number and description, and any other
 * std::exception gives 0 and its what() text.
 */
#include "main/ErrorMessages.h"

#include "common/KeloError.h"
#include "main/Options.h"

namespace kelo::manager {

// Each listed number returns a fixed English wording. kNoSuchControl comes from the option arrays
// in Options.h, and the other numbers come from the err constants. Any number not listed falls to
// the default wording.
QString StandardErrorMessage(int32_t number) {
    switch (number) {
        case err::InvalidArgument:
            return "Invalid procedure call or argument";
        case err::Overflow:
            return "Overflow";
        case err::TypeMismatch:
            return "Type mismatch";
        case err::FileAccess:
            return "Path/File access error";
        case err::ObjectNotSet:
            return "Object variable or With block variable not set";
        case kNoSuchControl:
            return "Control array element doesn't exist";
        case err::InvalidPropertyValue:
            return "Invalid property value";
        case err::DesignTime:
            return "Property not available at design time";
        case err::DuplicateKey:
            return "This key is already associated with an element of this collection";
        case err::PortInvalid:
            return "Invalid port number";
        case err::PortAlreadyOpen:
            return "Port already open";
        case err::PortUnavailable:
            return "The device is not open";
        case err::PortSettingsFailed:
            return "Could not set comm state";
        case err::PortIo:
            return "Error reading comm device";
        default:
            return "Application-defined or object-defined error";
    }
}

int32_t ErrorNumber(const std::exception& error) {
    // A dynamic_cast on a pointer yields null instead of throwing, so an exception that is not a
    // KeloError reaches the return of 0.
    if (auto* kelo = dynamic_cast<const KeloError*>(&error)) return kelo->Number();
    return 0;
}

QString ErrorDescription(const std::exception& error) {
    if (auto* kelo = dynamic_cast<const KeloError*>(&error)) {
        // An empty description falls back to the number: a KeloError numbered 5 with no text gives
        // "Error 5".
        if (!kelo->Description().empty()) return QString::fromStdString(kelo->Description());
        return QString("Error %1").arg(kelo->Number());
    }
    // The what() text is decoded in the local 8-bit encoding, not as UTF-8.
    return QString::fromLocal8Bit(error.what());
}

}  // namespace kelo::manager
