#pragma once
// The model's composition root: its start-up and shutdown, above every area of the model. A host
// includes this header and starts the model before it opens, queries or stores anything:
//
//   kv::ModelModuleScope model;   // start-up now, shutdown when the scope ends
//
// Start-up registers every persistent class of the model with the persistence layer (and the
// suite tables the model's own SQL uses, for the schema builder), then resets the model's
// switches of the calling thread. Other threads start with their switches off anyway. Without
// it every query fails with "class ... is not registered ... the model was not started".
namespace kv {

// Registers the model's persistent classes by name; harmless when repeated.
void RegisterModelClasses();
// Registers, once per process, the suite tables that the model's SQL uses but no class stores.
void RegisterModelSchema();

void InitializeModelModule();
// Forgets the calling thread's current and imaging users (without freeing them) and frees its
// copy of the server options.
void FinalizeModelModule();

class ModelModuleScope {
public:
    ModelModuleScope() { InitializeModelModule(); }
    ~ModelModuleScope() { FinalizeModelModule(); }
    ModelModuleScope(const ModelModuleScope&) = delete;
    ModelModuleScope& operator=(const ModelModuleScope&) = delete;
};

}  // namespace kv
