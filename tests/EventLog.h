// The accessibility events sent while an EventLog lives, as a platform
// bridge receives them.
#pragma once

#include <QAccessible>

#include <algorithm>
#include <vector>

struct EventLog {
    struct TEvent {
        QAccessible::Event Type;
        int Child;
        QAccessibleInterface* Source; // compared, never followed: it may be gone
        QString Text;                 // a shown object's name, as it was when shown
    };
    static inline std::vector<TEvent>* Current = nullptr;
    std::vector<TEvent> Events;
    QAccessible::UpdateHandler Previous;

    EventLog()
    {
        Current = &Events;
        QAccessible::setActive(true);
        Previous = QAccessible::installUpdateHandler([](QAccessibleEvent* E) {
            if (!Current)
                return;
            QAccessibleInterface* source = E->accessibleInterface();
            const bool shown = E->type() == QAccessible::ObjectShow && source;
            Current->push_back({E->type(), E->child(), source, shown ? source->text(QAccessible::Name) : QString()});
        });
    }
    ~EventLog()
    {
        QAccessible::installUpdateHandler(Previous);
        QAccessible::setActive(false);
        Current = nullptr;
    }
    // Events reach handlers only while a platform bridge is active: on
    // the X platform with the accessibility bus (see tools/a11y_tests.sh).
    static bool Available() { return QAccessible::isActive(); }
    int Count(QAccessible::Event Type) const
    {
        return int(std::count_if(Events.begin(), Events.end(), [&](const TEvent& E) { return E.Type == Type; }));
    }
    // The texts of the notifications shown, in order.
    std::vector<QString> Notifications() const
    {
        std::vector<QString> texts;
        for (const TEvent& e : Events)
            if (e.Type == QAccessible::ObjectShow && e.Source && e.Source->role() == QAccessible::Notification)
                texts.push_back(e.Text);
        return texts;
    }
};
