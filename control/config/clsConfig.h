#pragma once
// clsConfig: the terminal's configuration record. Refresh reads it from the
// terminal ("M"), the properties let a host inspect and change it, and Commit
// writes it back ("P") and restarts the terminal so that it takes effect.
//
// Nothing is initialised: every number reads 0, every flag false and every
// text empty until the first Refresh or until a host sets it.

#include <cstdint>
#include <string>

#include "KeloCtrlExport.h"
#include "link/ChildObject.h"
#include "link/ControlHost.h"

namespace kelo {

// Codes the terminal checks at a clocking: bit 0 the company code, bit 1 the
// department code.
enum class PWDType : int32_t { None = 0, Company = 1, Department = 2, Both = 3 };

// The largest card ID length a magnetic card type allows; 0 for a type the
// terminal does not know.
KELO_API int MaxIDLength(int cardType);

// "The Class is descript the device settings."
class KELO_API clsConfig : public ChildObject {
  public:
    // --- Public interface, in interface order (dispatch ids beside) ------------

    // The answer of the last Refresh that got through its decoding, unchanged.
    const std::string& OrgData() const { return orgData_; }        // 0x4003000F
    void SetOrgData(const std::string& data) { orgData_ = data; }  // 0x4003000F

    // Reads the terminal's version text ("Z") into DeviceVersion. ErrorCode is
    // left as it was on success.
    bool GetDevVersion();                                                // 0x6003000D
    const std::string& DeviceVersion() const { return deviceVersion_; }  // 0x6803000C

    // Writes the configuration ("P"); on acceptance the control takes this
    // object's ID and resets the terminal. Raises 5 when a property holds a
    // value that cannot be written as a character (only values read from a
    // damaged record or set without a check can).
    bool Commit();  // 0x6003000F

    // Reads the configuration ("M"). True when it was read and the line
    // settings stored in the terminal equal the ones the link uses now.
    // Raises 5 for an answer too short to decode, 6 for baud code 9.
    bool Refresh();  // 0x60030010

    // Raises overflow (6) for a value outside 16 bits.
    void SetPWDCheck(PWDType value);                                      // 0x6803000B
    PWDType PWDCheck() const { return static_cast<PWDType>(pwdCheck_); }  // 0x6803000B
    void SetDoorOpen(int16_t value) { doorOpen_ = value; }                // 0x6803000A
    int16_t DoorOpen() const { return doorOpen_; }                        // 0x6803000A
    void SetMagneticInput(bool value) { magneticInput_ = value; }         // 0x68030009
    bool MagneticInput() const { return magneticInput_; }                 // 0x68030009
    void SetYearkeep(bool value) { yearkeep_ = value; }                   // 0x68030008
    bool Yearkeep() const { return yearkeep_; }                           // 0x68030008
    void SetDisplayID(bool value) { displayID_ = value; }                 // 0x68030007
    bool DisplayID() const { return displayID_; }                         // 0x68030007
    void SetStoreIDinASCII(bool value) { storeIDinASCII_ = value; }       // 0x68030006
    bool StoreIDinASCII() const { return storeIDinASCII_; }               // 0x68030006
    // Sets the largest IDLength a later put accepts; IDLength is not re-checked.
    void SetMagneticCardType(int16_t value) { magneticCardType_ = value; }  // 0x68030005
    int16_t MagneticCardType() const { return magneticCardType_; }          // 0x68030005
    void SetIDAddress(int16_t value);                 // 0x68030004; 1-36, else 1001
    int16_t IDAddress() const { return idAddress_; }  // 0x68030004
    // 1 to the card type's maximum, else 1001; ignored for an unknown type.
    void SetIDLength(int16_t value);                // 0x68030003
    int16_t IDLength() const { return idLength_; }  // 0x68030003
    void SetParity(ParityType value);               // 0x68030002; 0-3, else 1001
    ParityType Parity() const { return parity_; }   // 0x68030002
    void SetBaudRate(int16_t value);                // 0x68030001; 300, 600, ... 9600, else 1001
    int16_t BaudRate() const { return baudRate_; }  // 0x68030001
    void SetID(int16_t value);                      // 0x68030000; 0-31, else 1001
    int16_t ID() const { return id_; }              // 0x68030000

  private:
    // The configuration text for the current properties, as Commit sends it.
    std::string ConfigText() const;

    std::string orgData_;
    std::string deviceVersion_;
    int16_t pwdCheck_ = 0;
    int16_t doorOpen_ = 0;
    bool magneticInput_ = false;
    bool yearkeep_ = false;
    bool displayID_ = false;
    bool storeIDinASCII_ = false;
    int16_t magneticCardType_ = 0;
    int16_t idAddress_ = 0;
    int16_t idLength_ = 0;
    ParityType parity_ = ParityType::None;
    int16_t baudRate_ = 0;
    int16_t id_ = 0;
};

}  // namespace kelo
