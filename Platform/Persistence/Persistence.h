#pragma once
// The object persistence layer. Usage guide:
//
// Declaring a class: one line for the class, one line per attribute, in declaration order.
//
//   class TPhone;
//   class TPerson : public kv::persistence::Object {       // or a model base class
//       KV_PERSISTENT(TPerson, kv::persistence::Object)    // table "Person" (name without T)
//       KV_STRING(Name, KV_SIZE(100), KV_REQUIRED)         // GetName/SetName, _Name, metadata
//       KV_DATETIME(BirthDate)
//       KV_CURRENCY(Balance)                               // int64 ten-thousandths
//       KV_REFERENCE(Employer, TCompany)                   // TCompany* GetEmployer(), SetEmployer
//       KV_REFERENCES(Friends, TPerson)                    // FriendsCount, GetFriends(i), AddFriends ...
//       KV_PARTS(Phones, TPhone)                           // owned; stored and disposed with TPerson
//   };
//
// Options: KV_SIZE(n), KV_REQUIRED, KV_INDEXED, KV_COLUMN("name") on attributes, KV_HISTORIC on
// a reference that may outlive its object (an audit record's); on the class,
// KV_STORAGE("table"), KV_PARENT_STORAGE (extra columns in the parent's table) or KV_NO_STORAGE
// (no table: the attributes go into the first stored table of each descendant). Getters and
// setters are virtual; a class whose setter has rules declares the attribute with
// KV_ATTRIBUTE_OWN_SETTER(Kind, Name, ...) / KV_REFERENCE_OWN_SETTER and writes SetX itself
// (writing _X through ChangeValue(_X, value, Attribute_X) to keep change notification).
// Referenced classes are named only, so headers may refer to each other with forward
// declarations. Register every class at start-up: kv::persistence::registerClass<TPerson>().
//
// Objects: C++ constructors stay trivial; a class's "constructor with arguments" is a static
// function that calls Create<T>(connector) (which generates the Id and runs AfterCreate) and
// then sets values. Create and Retrieve hand out one hold in a Handle<T>; whoever keeps a raw
// pointer calls AddRef/Release. Lifecycle events (AfterCreate, BeforeStore, AfterStore,
// BeforeDispose, AfterDispose, AfterRetrieve, AttributeChanged) are virtual; overrides call
// Inherited::Event() first.
//
//   kv::fb::Database db({"/path/file.fdb"}); db.Open();
//   kv::persistence::RelationalConnector connector(db);
//   kv::persistence::Connector::SetDefault(&connector);
//   auto person = kv::persistence::Create<TPerson>();
//   person->SetName("Ann");
//   person->Store();                                     // ConflictAction::Fail by default
//   auto same = kv::persistence::Retrieve<TPerson>(person->Id());   // the same object (cache)
//   kv::persistence::Query query("select * from TPerson where Name = :N order by Name");
//   query.SetParam("N", std::string("Ann"));
//   for (auto& found : query.OpenAs<TPerson>()) ...
//
// Holds and cycles: a reference or list item that has loaded its object holds it, so a pointer a
// getter hands out stays valid while the host holds the object it came from. Objects that hold
// each other (a document and its attachments, parts that refer to their owner) are freed
// together, and leave the cache, once no outside hold (a Handle, the host's AddRef, an open
// transaction) reaches any of them: an object counts the holds of other objects apart, and when
// it loses a hold while only objects hold it, a trial deletion over what it reaches (stopping at
// objects held from outside, so the work stays within what may be garbage) frees what only those
// objects hold. This runs after every Release and before every cache look-up (Retrieve, object
// queries, CachedCount), so the next retrieve reads the row again. An object the host still
// reaches is never freed, unsaved changes and all. Objects kept in members of a class's own (a
// Handle) count as held from outside.
//
// Disposing: rules of a dispose see every list of the object as it was, read before or not (the
// link rows go before AfterDispose). What a dispose's rules edit (a question leaving its
// questionnaire, a document clearing its attachments, the LastUpdated stamp that gives) is as
// before when the dispose fails or is rolled back, and the next store writes nothing about it (the
// journal rule below). Parts: a part whose owner is freed while the host still holds it is
// nobody's part any more (retrieving the owner again adopts it anew); a part the host removes from
// one owner and adds to another moves (neither owner's store, in either order, removes its row);
// a part belongs to its owner's connector (adding one of another connector raises
// PersistenceError); events of parts may change their owner's lists while the owner is stored or
// disposed.
//
// The journal rule: a rollback takes back what the rolled-back work did, never what the host did.
// Each transaction level keeps (1) the stored state of every object it stores or disposes
// (persistent or not, row version, stored Id; what its stores wrote is marked changed again) and
// (2) one undo record per edit that belongs to that work: every value, reference and list edit a
// dispose's rules make to any object, the removed parts a store let go of, the references an Id
// change moved. Records are taken back newest first, each only where the host has not changed that
// value or list since (a list counts its edits, so a later edit of the host's shows): after a
// rollback a list holds what the host last put in it, with what a rolled-back dispose took out put
// back, and its owner stays marked changed for whatever was not committed. A committed inner level
// hands its records to the enclosing level; the outermost commit forgets them.
//
// Keys: a stored row is known by its Id and Class. Classes sharing a table may hold objects with
// one Id; every read, update, delete and link row names the class, on both connectors. A new
// object whose Id and Class are stored already meets that row (a conflict).
//
// A store writes what changed: the columns of the attributes changed since the object was read
// or last stored (through its setters, ChangeValue or SetAttributeValue), in the tables that hold
// them, the link rows of the lists changed, and the parts that changed (a removed part is
// deleted, a new one inserted). Storing an unchanged object writes nothing. So a column that
// direct SQL changed stays as written unless the object changes that attribute itself. A new
// object writes everything. The first row's UpdateCount is checked and counted up by every store
// that writes anything (the conflict rule below). What a store wrote inside a transaction that
// is then rolled back is marked changed again, so the next store writes it (a part whose removal
// was rolled back is removed again). A change an object receives while its own store runs (a
// part's event changing its owner) and that the store did not write stays marked for the next
// store. Rows follow an Id: when a stored object takes another Id (SetId), its next store moves
// every row that names it to the new Id (reference columns and link rows of every class, read into
// memory or not; the objects in memory that name it follow), and until then a store writes the Id
// its rows carry; so no stored reference names a missing object, whichever is stored first.
//
// Conflicts: only a row changed by someone else (another UpdateCount), a row gone (also the row of
// a later table of a stored object), a row already there for a new object, or an Id that a stored
// object takes (SetId) while another stored object of its class has it is a ConflictError. With
// ConflictAction::Ignore the object's values win over the row as it is now: the row's version
// moves on from its current value (never back, so the writer overridden meets a conflict on its
// next store), and a row gone comes back whole (every column, every loaded list and part). A new
// object stored with Ignore over a row is that row's one object from then on (Retrieve answers it);
// an object cached for the row before keeps its old version, so it meets a conflict. Every
// other failure of storage (a value too long for its column, a column left empty) reaches the
// caller as the storage reports it (kv::fb::FirebirdError with Firebird's text), and the store
// leaves nothing behind.
//
// Rows of a class this program does not know (written by a newer program) are skipped: a
// retrieve returns null for them and an object query leaves them out.
//
// Objects, connectors and their hold counts belong to one thread (the model keeps its state per
// thread); only the class registry is shared. The default connector serves the thread that set it:
// from any other thread Connector::Default (and so Create, Retrieve or a Query that names no
// connector) raises PersistenceError; a worker thread opens its own database and connector.
//
// A connector may go while the host still holds objects of it: they keep the values they loaded,
// and releasing them is safe, but whatever needs the connector (Store, Dispose, loading a
// reference or list, GetConnector) raises PersistenceError: <Class> "<Id>" outlived its
// connector; retrieve it again through an open connector.
//
// Transactions nest: StartTransaction / CommitTransaction / RollbackTransaction on the connector;
// only the outermost commit ends the database transaction. Direct SQL runs on
// RelationalConnector::GetDatabase() / GetTransaction(), inside the same transaction; values go
// in as bound parameters (kv::fb::Statement, or a script with kv::fb::ScriptParams), never as
// formatted text. Model code may commit or roll back the database transaction directly (and start
// it again; a script's COMMIT counts as a commit) while levels stay open. Whatever ends it, objects
// follow what the database then holds: after a commit, what was stored or disposed is committed
// for good (rolling the open levels back later leaves it so, and its objects keep their row
// versions); after a rollback, every object stored or disposed since the last commit is given its
// state from before (a new object is new again, a stored change is marked changed, so the next
// store writes it). The levels still open get their savepoints again when the transaction starts
// again, so rolling one back undoes only what it wrote since. Store and Dispose run in a level of
// their own; when a model rule inside them commits every level and starts one anew (the group
// link removal of a dispose), they start the caller's levels again, so the caller's closing
// CommitTransaction or RollbackTransaction still finds its level. A store or dispose that fails
// always reports its own error, never a later failure of undoing it.
//
// Several programs on one database (a Firebird server): every database transaction is read
// committed with record versions, writable, and does not wait for locks (isc_tpb_read_committed,
// isc_tpb_rec_version, isc_tpb_nowait; no lock timeout). Read committed: a retrieve or query sees
// what other programs have committed. Record versions: readers never wait for writers. No wait: a
// row that another program's open transaction has changed is a ConflictError at once, exactly like
// a row changed and committed since it was read (UPDATE / DELETE ... WHERE UpdateCount = the count
// read). The host then rolls back, retrieves again and decides; a waiting store would freeze the
// desk behind another desk's open transaction, and two connectors of one thread would wait for
// each other forever. Objects of different rows never conflict.
//
// Reads while other programs write: Firebird 3's read committed reads a row at a time, not a
// statement at a time. While another program rewrites a row, a read may miss the row for a moment
// or fail with "no current record for fetch operation"; and a read of an object stored in several
// tables (a join) may take one table's row from before the other program's commit and the next
// table's from after it. Stored again, such a mix overwrites the other program's change without
// a conflict, since the UpdateCount it carries is the current one: a lost update. So a retrieve
// reads again, on the same transaction and settings, when it finds no row (three reads before the
// object counts as missing) or the engine lost its current record (after three, a PersistenceError
// naming the object); and an object of a class line stored in more than one table is taken only
// when the first table's UpdateCount read before its rows and read after them both equal the
// count read with them (every store that writes anything counts it up), else it is read again
// (after twenty, a ConflictError naming the object). Snapshot transactions would give each read
// one consistent view, but a program that reads without committing would then never see what
// others commit, and the connector keeps one transaction for reads and writes; so the settings
// above stay, and the reads make up for them.
#include "Platform/Persistence/Broker.h"
#include "Platform/Persistence/Connector.h"
#include "Platform/Persistence/MemoryConnector.h"
#include "Platform/Persistence/Metadata.h"
#include "Platform/Persistence/Object.h"
#include "Platform/Persistence/Query.h"
