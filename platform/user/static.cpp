// Static controls: text, icons and frames.

#include <QLabel>
#include <QPainter>

#include "platform/user/dialog_template.h"
#include "platform/user/module_resources.h"
#include "platform/user/window_internal.h"

namespace {

// The frame statics: an outline only, so that what the dialog paints below
// shows through, as a frame control leaves its inside alone.
class FrameWidget final : public QWidget {
   public:
    // The widget becomes a child of `parent`, so Qt deletes it together with the dialog.
    FrameWidget(QWidget* parent, QColor colour) : QWidget(parent), m_colour(colour)
    {
        // Mouse events go to what lies beneath, so a frame drawn round other controls does not
        // take their clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(m_colour);
        // The pen's line falls on the far edge of the rectangle, so both sizes are one less: a
        // frame 100 wide draws columns 0 to 99 and keeps its right line inside the widget.
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }

   private:
    QColor m_colour;
};

class IconWidget final : public QWidget {
   public:
    IconWidget(QWidget* parent, QImage image) : QWidget(parent), m_image(std::move(image))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Drawn at its own size from the top left corner, without scaling; a null image draws
        // nothing.
        painter.drawImage(0, 0, m_image);
    }

   private:
    QImage m_image;
};

}  // namespace

namespace orvane::user {

// Static text shows '&' as the access-key mark unless SS_NOPREFIX is set;
// Qt labels do not, so the mark is taken out here ("&&" stays one '&').
QString StaticText(const std::string& text, DWORD style)
{
    const QString qtext = FromNarrow(text);
    if (style & SS_NOPREFIX) {
        return qtext;
    }
    QString plain;
    for (qsizetype i = 0; i < qtext.size(); ++i) {
        // The mark is skipped and the character after it is copied unseen: "&Open" gives "Open",
        // "a&&b" gives "a&b". A lone '&' at the end has nothing to mark and stays.
        if (qtext[i] == QLatin1Char('&') && i + 1 < qtext.size()) {
            ++i;
        }
        plain += qtext[i];
    }
    return plain;
}

// Picks the widget from the style's type bits, which hold one value and not separate flags, so
// they are masked and compared whole. The new widget belongs to `dialog`; placing and showing it
// is left to the caller.
QWidget* MakeStatic(HWND control, const orvane::res::DialogItem& item, QWidget* dialog, HINSTANCE instance)
{
    switch (control->style & SS_TYPEMASK) {
        case SS_ICON: {
            HICON icon = nullptr;
            // The title of an icon static names a resource, by number or by name. With neither,
            // the icon stays null and the widget is still made.
            if (item.title.isOrdinal) {
                icon = LoadIconA(instance, MAKEINTRESOURCEA(item.title.ordinal));
            } else if (!item.title.name.empty()) {
                const std::string name = orvane::user::Utf8FromUtf16(item.title.name);
                icon = LoadIconA(instance, name.c_str());
            }
            return new IconWidget(dialog, orvane::user::PrimaryImageOf(icon));
        }
        case SS_BLACKFRAME:
            return new FrameWidget(dialog, orvane::user::ColourOf(GetSysColor(COLOR_WINDOWFRAME)));
        case SS_GRAYFRAME:
        case SS_ETCHEDFRAME:
            return new FrameWidget(dialog, QColor(160, 160, 160));
        case SS_WHITEFRAME:
            return new FrameWidget(dialog, Qt::white);
        // The text types share one label. A type not listed above also lands here and is shown as
        // left-aligned text.
        default: {
            auto* label = new QLabel(StaticText(control->text, control->style), dialog);
            Qt::Alignment horizontal = Qt::AlignLeft;
            if ((control->style & SS_TYPEMASK) == SS_CENTER) {
                horizontal = Qt::AlignHCenter;
            } else if ((control->style & SS_TYPEMASK) == SS_RIGHT) {
                horizontal = Qt::AlignRight;
            }
            label->setAlignment(horizontal |
                                ((control->style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
            // Wrapping is off for SS_CENTERIMAGE as well, since that style centres a single line
            // of text vertically.
            label->setWordWrap((control->style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP &&
                               !(control->style & SS_CENTERIMAGE));
            return label;
        }
    }
}

}  // namespace orvane::user
