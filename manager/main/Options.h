#pragma once
// Indexed option buttons (a control array of option buttons): each index
// stands for a value, and selecting one, by the operator or by code, runs
// the array's action with that index.

#include <QObject>
#include <QRadioButton>
#include <functional>
#include <map>

namespace kelo::manager {

// Raised when code selects an index the array does not have.
constexpr int32_t kNoSuchControl = 340;

class OptionArray : public QObject {
    Q_OBJECT
  public:
    explicit OptionArray(QObject* parent = nullptr) : QObject(parent) {}

    // The action run for the selected index. Errors raised by it while the
    // operator clicks reach `onError`.
    void SetAction(std::function<void(int)> action) { action_ = std::move(action); }
    void SetErrorHandler(std::function<void(const std::exception&)> onError) {
        onError_ = std::move(onError);
    }

    void Add(int index, QRadioButton* button);
    QRadioButton* operator[](int index) const;
    bool Contains(int index) const { return buttons_.count(index) != 0; }

    // Selects the option and runs the action; an index without an option
    // raises error 340 and changes nothing. Errors of the action reach the
    // caller.
    void Select(int index);
    // The index of the selected option, or `fallback` when none is.
    int Selected(int fallback = -1) const;

  private:
    std::map<int, QRadioButton*> buttons_;
    std::function<void(int)> action_;
    std::function<void(const std::exception&)> onError_;
};

}  // namespace kelo::manager
