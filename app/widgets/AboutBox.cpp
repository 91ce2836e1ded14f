#include "AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "FirstRun.h"
#include "ProgramIcon.h"

TfrmAbout::TfrmAbout() {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Parlowen"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* icon = new QLabel(this);
    icon->setPixmap(ParlowenIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    auto* title = new QLabel(QStringLiteral("<b>Parlowen</b>"), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    title->setFont(titleFont);
    auto* version =
        new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(PARLOWEN_VERSION)), this);
    auto* text = new QLabel(
        QStringLiteral("A personal offline news cache: it keeps the newsgroups you subscribe to "
                       "and serves them to your newsreader on this machine, for reading and "
                       "posting without a live connection."),
        this);
    text->setWordWrap(true);
    auto* home = new QLabel(QStringLiteral("Files: %1").arg(ProgramDirectory()), this);
    home->setTextInteractionFlags(Qt::TextSelectableByMouse);
    home->setWordWrap(true);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* words = new QVBoxLayout;
    words->addWidget(title);
    words->addWidget(version);
    words->addSpacing(8);
    words->addWidget(text);
    words->addWidget(home);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addLayout(words, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    setFixedWidth(380);
}
