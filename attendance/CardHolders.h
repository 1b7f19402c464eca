#pragma once
// Who held a card on a date. A card is reissued: the same number belongs to
// one employee up to a date and to another from the next, so a clocking's
// person is found by its card and its own date.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelo::attendance {

struct CardHolder {
    std::string card;
    std::string employee;  // the employee number, as payroll writes it
    std::string name;
    std::string department;
    // "yyyy-mm-dd", both days included; empty: no limit on that side.
    std::string validFrom;
    std::string validTo;
};

// One refused row or pair of rows; rows are 1-based positions in the list.
struct CardHolderProblem {
    std::vector<size_t> rows;
    std::string message;
};

// How messages name the rows: "row 3", or by the lines of a file the list
// was read from ("line 5").
struct RowNames {
    std::string word = "row";
    std::vector<size_t> numbers;  // a number per row; empty: 1-based positions
};

// Every problem of the list: a row without card or employee, a date that is
// not a real "yyyy-mm-dd", a period that ends before it begins, and two
// periods of one card that share a day (each such pair named).
std::vector<CardHolderProblem> ValidateCardHolders(const std::vector<CardHolder>& holders,
                                                   const RowNames& names = {});

class CardHolders {
  public:
    CardHolders() = default;
    // Throws std::invalid_argument with the problems when the list has any.
    explicit CardHolders(std::vector<CardHolder> holders);

    // The holder of the card on a day ("yyyy-mm-dd"); nullptr when nobody
    // held it then.
    const CardHolder* HolderOn(std::string_view card, std::string_view day) const;

  private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::vector<CardHolder> holders_;
    // Card to the positions of its holders, in the order of their periods.
    std::unordered_map<std::string, std::vector<size_t>, TextHash, std::equal_to<>> byCard_;
};

}  // namespace kelo::attendance
