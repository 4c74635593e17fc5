#pragma once
// ProcContext: what the procedures of one server run work on, the product
// product specification, the client and controller images and the metadata manager. The
// procedure factory owns one and hands it to every procedure it makes; the server
// hands the same one to its modules. None of the pointers is owned; any may be null
// (a procedure then finds no parameter and changes nothing).

struct ProductSpec;
class DataModel;
class MetaDataMgr;

struct ProcContext {
    const ProductSpec* spec = nullptr;
    DataModel* csImage = nullptr;
    DataModel* ucImage = nullptr;
    MetaDataMgr* metaDataMgr = nullptr;
};
