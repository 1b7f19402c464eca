#include "tables/DepartTable.h"

#include <vector>

#include "common/Conversions.h"
#include "common/KeloError.h"
#include "link/CommandResult.h"
#include "tables/internal/Digits.h"

namespace kelo {

namespace {

constexpr size_t kSlotLength = 5;  // a code and one character nobody reads

// A code on the wire and as a key: four digits with leading zeros.
std::string CodeText(int16_t code) {
    return detail::ZeroPadded(code, 4);
}

}  // namespace

void DepartItem::SetCode(int16_t code) {
    if (code < 0 || code > 9999) Raise(err::MistakeValue);
    key_ = CodeText(code);
    code_ = code;
}

std::shared_ptr<DepartItem> DepartTable::Add(int16_t Code, bool Company) {
    // A repeat is refused quietly, even when the table is full. A department
    // code is not compared with the company code here: the two share the key
    // space, so such a pair fails below with the duplicate-key error.
    bool hasCompany = false;
    for (const auto& item : Snapshot()) {
        if (item->Company()) hasCompany = true;
        if (Company && item->Company()) return nullptr;
        if (!Company && !item->Company() && item->Code() == Code) return nullptr;
    }
    // 16 codes without a company code, 17 with one.
    const int32_t c = Count();
    if (!((c < 17 || !hasCompany) && (c < 16 || hasCompany))) Raise(err::TooManyItems);
    std::shared_ptr<DepartItem> item(new DepartItem());
    item->SetCode(Code);
    item->SetCompany(Company);
    Append(item, CodeText(Code));
    return item;
}

bool DepartTable::Commit() {
    // Hosts may mark several items as the company code: the last one counts,
    // and none of them goes out as a department code.
    std::string company = CodeText(0);
    std::vector<std::string> blocks(1);
    for (const auto& item : Snapshot()) {
        if (item->Company())
            company = CodeText(item->Code());
        else
            blocks.push_back(CodeText(item->Code()));
    }
    blocks[0] = company;
    return Transfer("V", blocks);
}

bool DepartTable::Refresh() {
    Clear();
    std::optional<std::string> answer = Fetch("C");
    if (!answer) return false;
    // The first slot is the company code, read even from an empty answer.
    Add(ToInt16(Val(Left(*answer, 4))), true);
    const size_t slots = answer->size() / kSlotLength;
    for (size_t i = 1; i < slots; ++i) Add(ToInt16(Val(answer->substr(i * kSlotLength, 4))), false);
    SetErrorCode(code::Ok);
    Acknowledge();
    return true;
}

}  // namespace kelo
