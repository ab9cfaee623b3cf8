#pragma once
// Records kept beside documents: the layers drawn over a picture, a stored zoom position, named
// remarks, the busy flag of the networked edition's PDF creation, mailbox folders and the rules
// that move sent documents into them.
#include <string>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Foundation/Groups.h"

namespace kv {

class TAlbumDocument;
class TQuenbyGroup;

// One layer of a picture document; the picture's disposal removes its layers.
class TImageLayer : public TBaseMVObject {
    KV_PERSISTENT(TImageLayer, TBaseMVObject, KV_STORAGE("ImageLayer"))
    KV_FLOAT(Bottom)
    KV_REFERENCE(Document, TAlbumDocument, KV_INDEXED)
    KV_STRING(Ext)
    KV_GRAPHIC(Image)  // not enciphered
    KV_BOOLEAN(IsMain)
    KV_FLOAT(Left)
    KV_STRING(MasterAlpha)  // held as text, whatever it holds
    KV_STRING(Name)
    KV_INTEGER(Pos)
    KV_FLOAT(Right)
    KV_FLOAT(Top)
    KV_BOOLEAN(Visible)
};

class TImageZoomHistory : public TBaseMVObject {
    KV_PERSISTENT(TImageZoomHistory, TBaseMVObject)
    KV_INTEGER(X)
    KV_INTEGER(Y)
    KV_FLOAT(Zoom)
};

class TRemark : public TBaseMVObject {
    KV_PERSISTENT(TRemark, TBaseMVObject)
    KV_MEMO(Data)
    KV_STRING(Name)
};

class TPDFCreator : public TBaseMVObject {
    KV_PERSISTENT(TPDFCreator, TBaseMVObject)
    KV_BOOLEAN(IsMVNBusy)
};

// A mailbox folder. Disposing it removes the transit-log links that name it.
class TQuenbyGroup : public TBaseGroup {
    KV_PERSISTENT(TQuenbyGroup, TBaseGroup)
    KV_BOOLEAN(IsOutbox)

protected:
    void AfterDispose() override;
};

// A rule that moves sent documents into a folder.
class TAutoMoveVexel : public TBaseMVObject {
    KV_PERSISTENT(TAutoMoveVexel, TBaseMVObject)
    KV_REFERENCE(Group, TQuenbyGroup)
    KV_BOOLEAN(IsActive)
    KV_STRING(Name)
    KV_MEMO(QPanelStr)
    KV_MEMO(SQLText)
};

}  // namespace kv
