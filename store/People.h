#pragma once
// Who held a card when, as payroll lists it: the store keeps the list that
// `kelo people import` gave it last, whole.

#include <string>

namespace kelo::store {

struct PersonRow {
    std::string card;
    std::string employee;  // the employee number, as payroll writes it
    std::string name;
    std::string department;
    // "yyyy-mm-dd", both days included; empty: no limit on that side.
    std::string validFrom;
    std::string validTo;

    bool operator==(const PersonRow&) const = default;
};

}  // namespace kelo::store
