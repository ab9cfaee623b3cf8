#pragma once
// Audit records: logins and logouts, modules opened, events on patient records and on their
// documents, and the older per-workstation login family. The kind of event is told by the
// record's class alone, so most event classes add nothing to their base. A record outlives the
// users, patients and documents it names, so its references are historic.
#include <string>

#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TBaseDocument;
class TCreator;
class TRespondent;
class TSecondUser;

class TBaseHistory : public TBaseMVObject {
    KV_PERSISTENT(TBaseHistory, TBaseMVObject)
    KV_REFERENCE(CurrentUser, TBaseMVObject, KV_HISTORIC)  // the acting user (the recorder puts the second user here)
    KV_MEMO(Note)
    KV_STRING(SessionID)
    KV_DATETIME(TheDate)
    KV_STRING(UserName)
};

class TLoginHistory : public TBaseHistory {
    KV_PERSISTENT(TLoginHistory, TBaseHistory)
};

class TUnLoginHistory : public TBaseHistory {
    KV_PERSISTENT(TUnLoginHistory, TBaseHistory)
    KV_REFERENCE(User, TSecondUser, KV_HISTORIC)
};

class TModuleHistory : public TBaseHistory {
    KV_PERSISTENT(TModuleHistory, TBaseHistory)
    KV_MEMO(ModuleName)
};

// The patient's name, birth date and account number are copies taken when the event happened.
class TBasePatientHistory : public TBaseHistory {
    KV_PERSISTENT(TBasePatientHistory, TBaseHistory)
    KV_STRING(AccNo)
    KV_DATETIME(DOB)
    KV_STRING(FirstName)
    KV_STRING(LastName)
    KV_STRING(MiddleName)
    KV_REFERENCE(Patient, TCreator, KV_HISTORIC)
};

class TPatientLogin : public TBasePatientHistory {
    KV_PERSISTENT(TPatientLogin, TBasePatientHistory)
};
class TPatientNew : public TBasePatientHistory {
    KV_PERSISTENT(TPatientNew, TBasePatientHistory)
};
class TPatientEdit : public TBasePatientHistory {
    KV_PERSISTENT(TPatientEdit, TBasePatientHistory)
};
class TPatientDelete : public TBasePatientHistory {
    KV_PERSISTENT(TPatientDelete, TBasePatientHistory)
};

class TBaseDocumentHistory : public TBasePatientHistory {
    KV_PERSISTENT(TBaseDocumentHistory, TBasePatientHistory)
    // Indexed: a document's history is read by the document.
    KV_REFERENCE(Document, TBaseDocument, KV_HISTORIC, KV_INDEXED)
    KV_MEMO(Name)
};

class TDocumentViewHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentViewHistory, TBaseDocumentHistory)
};
class TDocumentCreateHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentCreateHistory, TBaseDocumentHistory)
};
class TDocumentEditHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentEditHistory, TBaseDocumentHistory)
};
class TDocumentDeleteHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentDeleteHistory, TBaseDocumentHistory)
};
class TDocumentSendHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentSendHistory, TBaseDocumentHistory)
};
class TDocumentMailHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentMailHistory, TBaseDocumentHistory)
};
class TDocumentFullScreenHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentFullScreenHistory, TBaseDocumentHistory)
};
class TDocumentPrintHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentPrintHistory, TBaseDocumentHistory)
};
class TDocumentPrintPreviewHistory : public TBaseDocumentHistory {
    KV_PERSISTENT(TDocumentPrintPreviewHistory, TBaseDocumentHistory)
};

// The older family: logins per workstation.
class TBaseLoginHistory : public TBaseMVObject {
    KV_PERSISTENT(TBaseLoginHistory, TBaseMVObject)
    KV_STRING(ComputerName)
    KV_REFERENCE(Respondent, TRespondent, KV_HISTORIC)
    KV_DATETIME(TheDate)
    KV_REFERENCE(User, TCreator, KV_HISTORIC)
};

class TLocalLoginHistory : public TBaseLoginHistory {
    KV_PERSISTENT(TLocalLoginHistory, TBaseLoginHistory)
};
class TGlobalLoginHistory : public TBaseLoginHistory {
    KV_PERSISTENT(TGlobalLoginHistory, TBaseLoginHistory)
};
class TWorkStationLoginHistory : public TBaseLoginHistory {
    KV_PERSISTENT(TWorkStationLoginHistory, TBaseLoginHistory)
};

}  // namespace kv
