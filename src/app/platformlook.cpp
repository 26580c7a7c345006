#include "app/platformlook.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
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
// wider than the control on every side, drawing only the border that the sheet gives it, and
// letting mouse clicks through. It is the control's sibling, stacked just under it, where the
// parent has room for it; around a control that fills its parent (a list in a dialog), or one
// in a splitter (which would take the ring in as a pane of its own), it lies above the control
// in the nearest ancestor that has room.
//
// Qt's QFocusFrame does not do this, so the ring is our own. QFocusFrame always lies in the
// control's own parent, where it is cut off round a tab widget's tab bar or a splitter's pane and
// hidden behind a control that fills its parent; a style that asks for it above the control puts it
// in the window instead, but over the control and masked to a band whose inner edge cuts off the
// ring's rounded corners where they reach into the control's. It picks its parent once, when it is
// given the control, so a control that comes to fill its parent later loses its ring. It hides when
// the control's style changes (a control given a new sheet while it has the focus) and stays hidden
// until the focus moves. And under the sheet its margin is 2 pixels, one short of RING_MARGIN, so
// it would touch a control of its own colour.
class FocusRing final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusRing)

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
        m_target = target;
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
        QWidget *parent = m_target && !m_target->isWindow() ? m_target->parentWidget() : nullptr;
        QRect ring;
        for (; parent; parent = parent->parentWidget()) {
            ring = QRect(m_target->mapTo(parent, QPoint(0, 0)), m_target->size())
                       .adjusted(-RING_MARGIN, -RING_MARGIN, RING_MARGIN, RING_MARGIN);
            if (!qobject_cast<QSplitter *>(parent)
                && (parent->rect().contains(ring) || parent->isWindow()))
                break;
        }
        // The control and its ancestors below the ring's parent: moving, hiding or restacking
        // any of them moves or hides the ring.
        QList<QPointer<QWidget>> watch;
        for (QWidget *w = m_target; parent && w != parent; w = w->parentWidget())
            watch.append(w);
        for (const QPointer<QWidget> &w : std::as_const(m_watched)) {
            if (w && !watch.contains(w))
                w->removeEventFilter(this);
        }
        for (const QPointer<QWidget> &w : std::as_const(watch)) {
            if (!m_watched.contains(w))
                w->installEventFilter(this);
        }
        m_watched = watch;

        if (!parent || !m_target->isVisibleTo(parent)) {
            hide();
            return;
        }
        if (parentWidget() != parent)
            setParent(parent);
        setGeometry(ring);
        if (parent == m_target->parentWidget())
            stackUnder(m_target);
        else
            raise();
        show();
    }

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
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
        // A widget that takes no focus of its own only holds it to keep it out of harm's way (a
        // tab page while its work button is disabled): nothing there to mark.
        if (now && now->focusPolicy() == Qt::NoFocus)
            now = nullptr;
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

#include "platformlook.moc"
