#pragma once
// Stylus libraries: ready-made phrases and pick lists that users insert into notes. Phrases
// (TStylusRecord) are filed in phrase groups and groups in phrase libraries; pick lists
// (TStylusPickListRecord, each the root of a tree of TStylusPickListItem) are filed in pick-list
// groups and groups in pick-list libraries. Each family has a default library with a fixed
// identifier that takes every group without one. Records belong to groups through rows of the
// object-link table O2OLink, written by the suite's programs and only deleted here.
#include <string>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/Questionnaires/Questionnaires.h"

namespace kv {

class TStylusPickListItem;
class TStylusPickListRecord;
class TStylusRecord;

inline constexpr const char* kDefaultStylusLibraryId = "STL_LIB_DEF_0";
inline constexpr const char* kDefaultStylusPickListLibraryId = "STL_PICKLIST_LIB_DEF_0";

class TStylusLibrary : public TBaseGroup {
    KV_PERSISTENT(TStylusLibrary, TBaseGroup)

public:
    // The family's default library on connector (the default connector when none is given);
    // empty when it does not exist.
    static kp::Handle<TStylusLibrary> GetDefaultLibrary(kp::Connector* connector = nullptr);

protected:
    void AfterDispose() override;
};

class TStylusGroup : public TBaseGroup {
    KV_PERSISTENT(TStylusGroup, TBaseGroup)
    KV_REFERENCE(StylusLibrary, TStylusLibrary)

protected:
    void BeforeStore() override;
    void AfterDispose() override;
};

class TStylusPickListLibrary : public TBaseGroup {
    KV_PERSISTENT(TStylusPickListLibrary, TBaseGroup)

public:
    static kp::Handle<TStylusPickListLibrary> GetDefaultLibrary(kp::Connector* connector = nullptr);

protected:
    void AfterDispose() override;
};

class TStylusPickListGroup : public TBaseGroup {
    KV_PERSISTENT(TStylusPickListGroup, TBaseGroup)
    KV_REFERENCE(StylusPickListLibrary, TStylusPickListLibrary)

protected:
    void BeforeStore() override;
    void AfterDispose() override;
};

// A phrase entry. The upper-case plain texts and their first 100 characters are search columns,
// kept by the setters of the rich texts.
class TStylusRecord : public TBaseMVObject {
    KV_PERSISTENT(TStylusRecord, TBaseMVObject)
    KV_BOOLEAN(InsertDateTime)
    KV_ATTRIBUTE_OWN_SETTER(Memo, Phrase)
    KV_MEMO(PhraseForSort)
    KV_STRING(ShortPhrase, KV_SIZE(100))
    KV_STRING(ShortText, KV_SIZE(100))
    KV_ATTRIBUTE_OWN_SETTER(Memo, Text)
    KV_MEMO(UpperNoFormattedText)

public:
    void SetPhrase(const std::string& value);
    void SetText(const std::string& value);

protected:
    void AfterDispose() override;
};

// A pick list. FreeFormText (not stored) holds one line per item with a free-form answer: the
// item's identifier followed by the answer, its line breaks written as "\par".
class TStylusPickListRecord : public TBaseMVObject {
    KV_PERSISTENT(TStylusPickListRecord, TBaseMVObject)
    KV_ATTRIBUTE_OWN_SETTER(Memo, Name)
    KV_REFERENCE(RootPickList, TStylusPickListItem)
    KV_STRING(ShortName, KV_SIZE(100))
    KV_MEMO(UpperName)

public:
    void SetName(const std::string& value);

    const std::string& GetFreeFormText() const { return freeFormText_; }
    void SetFreeFormText(const std::string& value) { freeFormText_ = value; }
    std::string GetFreeFormTextFromItemID(const std::string& itemId) const;
    void SetFreeFormTextFromItemID(const std::string& text, const std::string& itemId);

    // No other pick list has this name (letter case and carriage returns ignored), leaving out
    // the record excludeId (when not empty); on connector, or the default connector.
    static bool IsUniqueName(const std::string& name, const std::string& excludeId = {},
                             kp::Connector* connector = nullptr);

protected:
    void AfterDispose() override;

private:
    std::string freeFormText_;
};

class TStylusPickListItem : public TBaseMVObject {
    KV_PERSISTENT(TStylusPickListItem, TBaseMVObject)
    KV_INTEGER(KindIndex)
    KV_MEMO(Name)
    KV_REFERENCE(Parent, TStylusPickListItem)
    KV_INTEGER(Pos)
    KV_STRING(SortName)
    KV_REFERENCE(StylusPickListRecord, TStylusPickListRecord)
    KV_REFERENCE(StylusRecord, TStylusRecord)

public:
    TPickItemKind GetKind() const { return static_cast<TPickItemKind>(GetKindIndex()); }
    void SetKind(TPickItemKind kind) { SetKindIndex(static_cast<std::int32_t>(kind)); }
};

}  // namespace kv
