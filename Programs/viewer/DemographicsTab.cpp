/*
 * Fills the demographics page from the loaded chart's patient: a tree of titled sections, a photo
 * label and an insurance table, stacked in a vertical splitter. Show clears everything, then
 * builds each section from field names paired with deferred readers, so AddSection can read, skip
 * or flag each field on its own. The photo and the insurance rows follow, each guarded against
 * read failures. Joined, Date and DoctorName turn model values into display strings, and empty
 * parts are dropped, so fields and sections without content disappear.
 */
#include "DemographicsTab.h"

#include <QHeaderView>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSplitter>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Core/Model/Clinical/Prescriptions.h"
#include "Core/Model/People/Insurance.h"
#include "ChartText.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {

using Fields = std::vector<std::pair<QString, std::function<QString()>>>;

// Each part is converted and trimmed, and only non-empty parts are kept, so missing pieces leave
// no stray separators: parts "A", "  ", "B" with ", " give "A, B". All-empty parts give an empty
// string, which makes the field drop out.
QString Joined(std::initializer_list<std::string> parts, const char* separator = " ") {
    QStringList texts;
    for (const std::string& part : parts)
        if (const QString text = Text(part).trimmed(); !text.isEmpty()) texts << text;
    return texts.join(QString::fromLatin1(separator));
}

// Shows the date only, as yyyy-MM-dd; the time of day is dropped.
QString Date(kp::DateTime value) { return ToQDateTime(value).date().toString("yyyy-MM-dd"); }

// A missing doctor gives an empty string, so that field is left out instead of failing.
QString DoctorName(const TPhysician* doctor) { return doctor ? Text(doctor->GetUserName()).trimmed() : QString(); }

// One section; each field read on its own, so a value that cannot be read says so in its place.
// A section without a value is left out.
void AddSection(QTreeWidget& tree, const QString& title, const Fields& fields) {
    // The section is built without a parent and joins the tree only once it has a field; until
    // then it is owned here, and it is deleted on the empty path.
    auto* section = new QTreeWidgetItem({title});
    for (const auto& [name, read] : fields) {
        // The reader runs now, while the caller's references are still alive; an empty result
        // means no row.
        const QString value = Readable(read);
        if (!value.isEmpty()) new QTreeWidgetItem(section, {name, value});
    }
    if (section->childCount() == 0) {
        delete section;
        return;
    }
    tree.addTopLevelItem(section);
    QFont bold = section->font(0);
    bold.setBold(true);
    section->setFont(0, bold);
    // Sections open expanded, so every field shows without a click.
    section->setExpanded(true);
}

}  // namespace

// The table starts with no rows and eight columns, one per header label set below; ShowInsurances
// fills exactly those eight.
DemographicsTab::DemographicsTab(QWidget* parent)
    : QWidget(parent), fields_(new QTreeWidget), insurances_(new QTableWidget(0, 8)), photo_(new QLabel) {
    setObjectName("demographics");
    fields_->setObjectName("demographicFields");
    fields_->setHeaderLabels({tr("Field"), tr("Value")});
    fields_->setColumnWidth(0, 200);
    insurances_->setObjectName("insurances");
    insurances_->setHorizontalHeaderLabels({tr("Company"), tr("Plan"), tr("Policy number"), tr("Group number"),
                                            tr("Financial class"), tr("Effective"), tr("Expires"), tr("Phone")});
    // The cells are read-only: no trigger opens a cell editor.
    insurances_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    insurances_->verticalHeader()->setVisible(false);
    photo_->setObjectName("patientPhoto");
    photo_->setTextFormat(Qt::PlainText);
    photo_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // This fixed width is also the width Show scales the photo to.
    photo_->setFixedWidth(180);
    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(fields_, 1);
    topLayout->addWidget(photo_);
    auto* insurance = new QWidget;
    auto* insuranceLayout = new QVBoxLayout(insurance);
    insuranceLayout->setContentsMargins(0, 0, 0, 0);
    insuranceLayout->addWidget(new QLabel(tr("Insurances")));
    insuranceLayout->addWidget(insurances_);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(top);
    split->addWidget(insurance);
    // Sets the initial split between the fields-and-photo row and the insurance table; the user
    // can drag it.
    split->setSizes({380, 160});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    // Starts in the empty state, including the "No photo" text.
    Clear();
}

void DemographicsTab::Clear() {
    fields_->clear();
    insurances_->setRowCount(0);
    // Drops any previous patient's photo so only the placeholder text shows.
    photo_->setPixmap(QPixmap());
    photo_->setText(tr("No photo"));
}

void DemographicsTab::Show(const PatientChart& chart) {
    // Clearing first makes a second Show replace the first patient's rows instead of adding to
    // them. A chart without a patient leaves the page in that cleared state.
    Clear();
    if (!chart.patient) return;
    TRespondent& p = *chart.patient;
    // Each lambda captures the patient by reference, and AddSection calls them before it returns,
    // so none outlives this call. The work phone gets "ext. " only when an extension exists: phone
    // P with extension 12 reads "P ext. 12", and with no extension the phone stands alone.
    AddSection(*fields_, tr("Contact"),
               {{tr("Home phone"), [&] { return Text(p.GetHomePhone()); }},
                {tr("Work phone"), [&] { return Joined({p.GetWorkPhone(), p.GetExt().empty() ? "" : "ext. " + p.GetExt()}); }},
                {tr("Cell phone"), [&] { return Text(p.GetCellPhone()); }},
                {tr("Fax"), [&] { return Text(p.GetFax()); }},
                {tr("E-mail"), [&] { return Text(p.GetEMail()); }},
                {tr("Address"), [&] { return Joined({p.GetAddress(), p.GetCity(), p.GetState(), p.GetZip()}, ", "); }}});
    AddSection(*fields_, tr("Primary contact"),
               {{tr("Name"), [&] { return Joined({p.GetPrimCont_FirstName(), p.GetPrimCont_MI(), p.GetPrimCont_LastName()}); }},
                {tr("Relationship"), [&] { return Text(p.GetPrimCont_Relationship()); }},
                {tr("Phones"), [&] {
                     return Joined({p.GetPrimCont_HomePhone(), p.GetPrimCont_WorkPhone(), p.GetPrimCont_CellPhone()}, ", ");
                 }},
                {tr("Phone to use"), [&] { return Text(p.GetPrimCont_PhoneToUse()); }},
                {tr("E-mail"), [&] { return Text(p.GetPrimCont_Email()); }},
                {tr("Address"), [&] {
                     return Joined({p.GetPrimCont_Address(), p.GetPrimCont_City(), p.GetPrimCont_State(), p.GetPrimCont_Zip()}, ", ");
                 }}});
    AddSection(*fields_, tr("Alternative contact"),
               {{tr("Name"), [&] { return Joined({p.GetAltCont_FirstName(), p.GetAltCont_MI(), p.GetAltCont_LastName()}); }},
                {tr("Relationship"), [&] { return Text(p.GetAltCont_Relationship()); }},
                {tr("Phones"), [&] {
                     return Joined({p.GetAltCont_HomePhone(), p.GetAltCont_WorkPhone(), p.GetAltCont_CellPhone()}, ", ");
                 }},
                {tr("E-mail"), [&] { return Text(p.GetAltCont_Email()); }},
                {tr("Address"), [&] {
                     return Joined({p.GetAltCont_Address(), p.GetAltCont_City(), p.GetAltCont_State(), p.GetAltCont_Zip()}, ", ");
                 }}});
    AddSection(*fields_, tr("Next of kin"),
               {{tr("Name"), [&] { return Joined({p.GetKinCont_FirstName(), p.GetKinCont_MI(), p.GetKinCont_LastName()}); }},
                {tr("Relationship"), [&] { return Text(p.GetKinCont_Relationship()); }},
                {tr("Phones"), [&] {
                     return Joined({p.GetKinCont_HomePhone(), p.GetKinCont_WorkPhone(), p.GetKinCont_CellPhone()}, ", ");
                 }},
                {tr("Phone to use"), [&] { return Text(p.GetKinCont_PhoneToUse()); }},
                {tr("E-mail"), [&] { return Text(p.GetKinCont_Email()); }},
                {tr("Address"), [&] {
                     return Joined({p.GetKinCont_Address(), p.GetKinCont_City(), p.GetKinCont_State(), p.GetKinCont_Zip()}, ", ");
                 }}});
    AddSection(*fields_, tr("Guarantor"),
               {{tr("Name"), [&] { return Joined({p.GetGuarantor_FirstName(), p.GetGuarantor_MI(), p.GetGuarantor_LastName()}); }},
                {tr("Relationship"), [&] { return Text(p.GetGuarantor_Relationship()); }},
                {tr("Date of birth"), [&] { return Date(p.GetGuarantor_DOB()); }},
                {tr("Work phone"), [&] { return Text(p.GetGuarantor_WorkPhone()); }},
                {tr("Address"), [&] {
                     return Joined({p.GetGuarantor_Address(), p.GetGuarantor_City(), p.GetGuarantor_State(), p.GetGuarantor_Zip()}, ", ");
                 }}});
    AddSection(*fields_, tr("Care"),
               {{tr("Primary doctor"), [&] { return DoctorName(p.GetPrimaryDoctor()); }},
                {tr("Referring doctor"), [&] { return DoctorName(p.GetReferringDoctor()); }},
                {tr("Pharmacy"), [&] {
                     // A patient with no pharmacy yields an empty value, so the Care section keeps
                     // only the doctors that are set.
                     const TPharmacy* pharmacy = p.GetPharmacy();
                     if (!pharmacy) return QString();
                     return Joined({pharmacy->GetCompany(), pharmacy->GetAddress1(), pharmacy->GetCity(), pharmacy->GetPhone()}, ", ");
                 }}});
    AddSection(*fields_, tr("Personal"),
               {{tr("Marital status"), [&] { return Text(p.GetMaritalStatus()); }},
                {tr("Occupation"), [&] { return Text(p.GetOccupation()); }},
                {tr("Employer"), [&] { return Text(p.GetInsurance_Emp_FullName()); }}});
    AddSection(*fields_, tr("Insurance policy holder"),
               {{tr("Name"), [&] {
                     return Joined({p.GetInsurance_PHolder_FirstName(), p.GetInsurance_PHolder_MI(), p.GetInsurance_PHolder_LastName()});
                 }},
                {tr("Date of birth"), [&] { return Date(p.GetInsurance_PHolder_DOB()); }},
                {tr("Sex"), [&] { return Text(p.GetInsurance_PHolder_Gender()); }},
                {tr("Policy number"), [&] { return Text(p.GetInsurance_PHolder_PolicyNum()); }},
                {tr("Group number"), [&] { return Text(p.GetInsurance_PHolder_GroupNum()); }},
                {tr("Address"), [&] {
                     return Joined({p.GetInsurance_PHolder_Address(), p.GetInsurance_PHolder_City(),
                                    p.GetInsurance_PHolder_State(), p.GetInsurance_PHolder_Zip()}, ", ");
                 }}});
    // The column is fitted once, after all sections exist, so it fits the longest field name
    // across every section.
    fields_->resizeColumnToContents(0);
    // Reading the photo can throw. The failure is shown in the photo label instead of ending Show,
    // so the insurances below still load.
    try {
        QPixmap photo;
        // Bytes that are empty or that no Qt image format decodes leave the "No photo" text from
        // Clear. A decoded photo is scaled to fit the label's 180 width by 240 high with its
        // proportions kept: a 360x360 photo becomes 180x180.
        if (const std::string bytes = p.GetPhoto(); !bytes.empty() &&
            photo.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size())))
            photo_->setPixmap(photo.scaled(photo_->width(), 240, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } catch (const std::exception& e) {
        photo_->setText(CannotBeRead(e));
    }
    // The insurances come from the chart's own record list rather than from the patient, so they
    // show even when the photo failed.
    ShowInsurances(chart.insurances);
}

void DemographicsTab::ShowInsurances(const ChartRecords<TInsuranceRespondentLink>& links) {
    // When the list as a whole could not be loaded, a single row carries the reason in its first
    // column and no insurance rows follow.
    if (!links.problem.empty()) {
        insurances_->setRowCount(1);
        insurances_->setItem(0, 0, new QTableWidgetItem(CannotBeRead(MessageText(links.problem))));
        insurances_->resizeColumnsToContents();
        return;
    }
    // Rows are sized up front, so each link keeps its own row whether or not it can be read.
    insurances_->setRowCount(static_cast<int>(links.items.size()));
    int row = 0;
    for (const auto& link : links.items) {
        try {
            const TInsurance* insurance = link->GetInsurance();
            // A link without its insurance is treated like a read failure and lands in the catch
            // below.
            if (!insurance) throw std::runtime_error("the linked insurance is missing");
            const QString cells[] = {Text(insurance->GetCompany()),   Text(insurance->GetPlanType()),
                                     Text(insurance->GetPolicyNum()), Text(insurance->GetGroupNum()),
                                     Text(insurance->GetFinancialClass()), Date(insurance->GetEffectiveDate()),
                                     Date(insurance->GetExpDate()), Text(insurance->GetWorkPhone())};
            // Writes eight cells, matching the eight columns the constructor created.
            for (int column = 0; column < 8; ++column) insurances_->setItem(row, column, new QTableWidgetItem(cells[column]));
        } catch (const std::exception& e) {
            // A failing link gets only the reason in its first column; the rest of that row stays
            // empty, and later links still fill their own rows.
            insurances_->setItem(row, 0, new QTableWidgetItem(CannotBeRead(e)));
        }
        ++row;
    }
    // Column widths are fitted after all rows exist, error rows included.
    insurances_->resizeColumnsToContents();
}

}  // namespace kv::viewer
