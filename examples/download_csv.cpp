// Downloads every clocking a terminal holds and prints it as CSV.
//   download_csv DEVICE [BAUD] [PARITY]
// DEVICE is a serial device (/dev/ttyUSB0) or a network serial server
// (rfc2217://host:port); the line defaults to 9600 baud, odd parity.
#include <KeloCtrl.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) try {
    const kelo::ParityEntry* parity = kelo::FindParity(argc > 3 ? argv[3] : "odd");
    if (argc < 2 || !parity) {
        std::cerr << "usage: download_csv DEVICE [BAUD] [none|even|mark|odd]\n";
        return 2;
    }
    auto control = kelo::KeloControl::Create();
    control->SetDevice(argv[1]);
    control->SetBaudRate(static_cast<int16_t>(argc > 2 ? std::stoi(argv[2]) : 9600));
    control->SetParityMode(parity->type);

    auto records = control->Record();
    std::cout << "id,key,date,time\n";
    bool ok = records->Read();
    while (ok && !records->EOD()) {
        for (const auto& r : records->NewEnum())
            std::cout << r->ID() << ',' << r->FunctionKey() << ',' << r->RecordDate() << ','
                      << r->RecordTime() << '\n';
        ok = records->ReadNext();
        // A block spoiled on the line is asked for again, a few times.
        for (int retry = 0; !ok && retry < 3; ++retry) ok = records->RetryRead();
    }
    if (!ok) {
        std::cerr << "download failed: " << kelo::ResultCodeName(control->ErrorCode()) << '\n';
        return 1;
    }
    return 0;
} catch (const kelo::KeloError& e) {  // the port cannot be used
    std::cerr << e.what() << '\n';
    return 3;
}
