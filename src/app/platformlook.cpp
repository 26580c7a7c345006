#include "app/platformlook.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

namespace {

const char *const FOCUS_RING_NAME = "focusRing";
const char *const FOCUS_FOLLOWER_NAME = "focusRingFollower";
// The ring lies this far outside the control: its width and a gap that keeps it apart from a
// control of the same colour.
constexpr int RING_MARGIN = 3;

// The highlight takes the colours of the work buttons.
const char *const PLATFORM_SHEET = R"(QComboBox {
    selection-background-color: #1d6978;
    selection-color: #ffffff;
}
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: border;
    width: 16px;
    border-left: 1px solid #dfe1e5;
    background: #ffffff;
}
QSpinBox::up-button {
    subcontrol-position: top right;
    border-top-right-radius: 4px;
}
QSpinBox::down-button {
    subcontrol-position: bottom right;
    border-bottom-right-radius: 4px;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background: #f1f5f7;
}
QSpinBox::up-button:pressed, QSpinBox::down-button:pressed {
    background: #dfe1e5;
}
QSpinBox::up-arrow {
    image: url(:/platformlook/spin-up.xpm);
}
QSpinBox::down-arrow {
    image: url(:/platformlook/spin-down.xpm);
}
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off {
    image: url(:/platformlook/spin-up-disabled.xpm);
}
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off {
    image: url(:/platformlook/spin-down-disabled.xpm);
}
QWidget#focusRing {
    border: 2px solid #1d6978;
    border-radius: 10px;
})";

// Under a sheet Qt's styles draw no focus mark on the controls whose box the sheet sets (and
// a control's own sheet outranks the application's), so a ring of its own shows the focus:
// a sibling stacked just under the control, wider than it on every side, drawing only the
// border that the sheet gives it. Mouse clicks go through it.
class FocusRing final : public QWidget
{
public:
    explicit FocusRing(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QLatin1String(FOCUS_RING_NAME));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    void follow(QWidget *target)
    {
        if (m_target)
            m_target->removeEventFilter(this);
        m_target = target;
        if (m_target)
            m_target->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            place();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QStyleOption option;
        option.initFrom(this);
        QPainter painter(this);
        style()->drawControl(QStyle::CE_FocusFrame, &option, &painter, this);
    }

private:
    void place()
    {
        QWidget *parent = m_target ? m_target->parentWidget() : nullptr;
        if (!parent || m_target->isWindow() || m_target->isHidden()) {
            hide();
            return;
        }
        if (parentWidget() != parent)
            setParent(parent);
        setGeometry(
            m_target->geometry().adjusted(-RING_MARGIN, -RING_MARGIN, RING_MARGIN, RING_MARGIN));
        stackUnder(m_target);
        show();
    }

    QPointer<QWidget> m_target;
};

// Moves the one ring to whatever gets the focus. The ring lives in the focused control's
// window and goes with it; the next focus change makes a new one.
class FocusFollower final : public QObject
{
public:
    explicit FocusFollower(QObject *parent)
        : QObject(parent)
    {
        setObjectName(QLatin1String(FOCUS_FOLLOWER_NAME));
        connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { follow(now); });
    }

private:
    void follow(QWidget *now)
    {
        // A spin box or an editable list hands its focus to the field inside it; the ring goes
        // around the whole control. (A tab widget hands it to its tab bar, which keeps it.)
        while (now && now->parentWidget() && now->parentWidget()->focusProxy() == now
            && (qobject_cast<QAbstractSpinBox *>(now->parentWidget())
                || qobject_cast<QComboBox *>(now->parentWidget())))
            now = now->parentWidget();
        if (!m_ring) {
            if (!now || !now->parentWidget())
                return;
            m_ring = new FocusRing(now->parentWidget());
        }
        m_ring->follow(now);
    }

    QPointer<FocusRing> m_ring;
};

} // namespace

void applyPlatformLook()
{
    qApp->setStyleSheet(QString::fromLatin1(PLATFORM_SHEET));
    if (!qApp->findChild<QObject *>(QLatin1String(FOCUS_FOLLOWER_NAME), Qt::FindDirectChildrenOnly))
        new FocusFollower(qApp);
}
