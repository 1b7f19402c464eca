// A program outside the tree that uses the installed library.
#include <KeloCtrl.h>

#include <iostream>

int main() {
    auto control = kelo::KeloControl::Create();
    control->SetID(31);
    control->SetBaudRate(4800);
    std::cout << "terminal " << control->ID() << " at " << control->BaudRate() << " baud\n";
    return 0;
}
