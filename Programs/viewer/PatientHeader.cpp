/*
 * Fills the patient header with a details line, made of the non-empty parts joined by three
 * spaces, and a health line. The health line appears only when the patient's health text, read as
 * RTF or plain text, is not empty. Show begins with Clear, so for a patient without health text
 * that line stays hidden.
 */
#include "PatientHeader.h"

#include <QVBoxLayout>

#include <exception>

#include "Platform/RichText/RichEditor.h"
#include "ChartText.h"

namespace kv::viewer {

// Counts whole calendar months first, then picks years, months or days from that count.
QString AgeText(const QDate& born, const QDate& today) {
    if (!born.isValid() || born > today) return {};
    int months = (today.year() - born.year()) * 12 + today.month() - born.month();
    // A month counts only once today's day of the month reaches the birth day. Born on the 15th
    // and today the 10th, two years later: 24 − 1 = 23, so "23 months", not "2 years".
    if (today.day() < born.day()) --months;
    // Years truncate: 791 months (65 years and 11 months) give "65 years".
    if (months >= 24) return QObject::tr("%1 years").arg(months / 12);
    if (months >= 1) return months == 1 ? QObject::tr("1 month") : QObject::tr("%1 months").arg(months);
    // Below one month, days are counted exactly; born today gives "0 days".
    const qint64 days = born.daysTo(today);
    return days == 1 ? QObject::tr("1 day") : QObject::tr("%1 days").arg(days);
}

PatientHeader::PatientHeader(QWidget* parent) : QWidget(parent), details_(new QLabel), health_(new QLabel) {
    setObjectName("patientDetails");
    details_->setObjectName("patientDetailsLine");
    details_->setTextFormat(Qt::PlainText);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    health_->setObjectName("patientHealth");
    health_->setTextFormat(Qt::PlainText);
    health_->setWordWrap(true);
    health_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Alerts stand out: dark red on a pale red band, bold.
    health_->setStyleSheet("QLabel { color: #8b0000; background: #fde4e4; padding: 2px 4px; font-weight: bold; }");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(details_);
    layout->addWidget(health_);
    Clear();
}

void PatientHeader::Clear() {
    details_->clear();
    health_->clear();
    health_->hide();
}

void PatientHeader::Show(const TRespondent& patient, const QDate& today) {
    Clear();
    QStringList parts;
    // Empty values are dropped. A label holding %1 gets the value put in its place, and an empty
    // label shows the value alone.
    auto add = [&parts](const QString& label, const QString& value) {
        if (!value.isEmpty()) parts << (label.isEmpty() ? value : label.arg(value));
    };
    add(QString(), Readable([&] { return Text(patient.GetGender()); }));
    add(tr("age %1"), Readable([&] { return AgeText(ToQDateTime(patient.GetDOB()).date(), today); }));
    add(tr("born %1"), Readable([&] { return ToQDateTime(patient.GetDOB()).date().toString("yyyy-MM-dd"); }));
    add(tr("account %1"), Readable([&] { return Text(patient.GetAccountNumber()); }));
    add(tr("primary doctor %1"), Readable([&] {
            const TPhysician* doctor = patient.GetPrimaryDoctor();
            return doctor ? Text(doctor->GetUserName()).trimmed() : QString();
        }));
    // Three spaces separate the parts, for example "F   age 65 years   born …".
    details_->setText(parts.join("   "));
    const QString health = Readable([&] {
        // The health text may be kept as RTF.
        richtext::RichEditor editor;
        editor.LoadRTFOrText(patient.GetHealth());
        return Text(editor.GetText()).simplified();
    });
    if (!health.isEmpty()) {
        health_->setText(tr("Health: %1").arg(health));
        health_->show();
    }
}

}  // namespace kv::viewer
