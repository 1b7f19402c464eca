// Sets a terminal's clock to this computer's local time and shows it before
// and after.
//   clock_sync DEVICE [BAUD] [PARITY]
#include <KeloCtrl.h>

#include <ctime>
#include <iostream>
#include <string>

int main(int argc, char** argv) try {
    const kelo::ParityEntry* parity = kelo::FindParity(argc > 3 ? argv[3] : "odd");
    if (argc < 2 || !parity) {
        std::cerr << "usage: clock_sync DEVICE [BAUD] [none|even|mark|odd]\n";
        return 2;
    }
    auto control = kelo::KeloControl::Create();
    control->SetDevice(argv[1]);
    control->SetBaudRate(static_cast<int16_t>(argc > 2 ? std::stoi(argv[2]) : 9600));
    control->SetParityMode(parity->type);

    const std::string before = control->DevDateTime();
    if (control->ErrorCode() == 0) {
        std::time_t now = std::time(nullptr);
        char text[20];
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
        control->SetDevDateTime(text);
    }
    if (control->ErrorCode() != 0) {
        std::cerr << "clock sync failed: " << kelo::ResultCodeName(control->ErrorCode()) << '\n';
        return 1;
    }
    std::cout << "terminal clock was " << before << ", now " << control->DevDateTime() << '\n';
    return 0;
} catch (const kelo::KeloError& e) {  // the port cannot be used
    std::cerr << e.what() << '\n';
    return 3;
}
