/*
 * Keeps an array's option buttons in a map by index and ties each button's click to the one shared
 * action. Code can also select an option by index, which checks that the index exists first.
 */
#include "main/Options.h"

#include "common/KeloError.h"

namespace kelo::manager {

void OptionArray::Add(int index, QRadioButton* button) {
    buttons_[index] = button;
    // The action is looked up at click time, so SetAction may come after Add. A click error goes
    // to the handler, or is dropped when no handler is set.
    connect(button, &QRadioButton::clicked, this, [this, index] {
        if (!action_) return;
        try {
            action_(index);
        } catch (const std::exception& e) {
            if (onError_) onError_(e);
        }
    });
}

QRadioButton* OptionArray::operator[](int index) const {
    auto it = buttons_.find(index);
    return it == buttons_.end() ? nullptr : it->second;
}

void OptionArray::Select(int index) {
    QRadioButton* button = (*this)[index];
    if (!button) {
        Raise(kNoSuchControl,
              "Control array element '" + std::to_string(index) + "' doesn't exist");
    }
    button->setChecked(true);
    if (action_) action_(index);
}

int OptionArray::Selected(int fallback) const {
    // The std::map walks indexes in ascending order, so if several buttons are checked, the lowest
    // index is returned.
    for (const auto& [index, button] : buttons_)
        if (button->isChecked()) return index;
    return fallback;
}

}  // namespace kelo::manager
