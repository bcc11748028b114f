// The one description of the control's automation interface: the type
// library DorvaneListView with the class ListView, its default interface
// _ListView, its event interface __ListView and the enumeration
// LabelEditMode. The dispatch layer binds calls from it, the type library
// source (BxList.idl) is written from it and the interface reference
// (docs/interface.md) is checked against it.
//
// The identifiers below are fixed for good: hosts find the control by them.
#pragma once

#include <string>

#include "platform/runtime/typeinfo.h"

namespace bx {

// {E4758D0F-4894-4ABF-99A4-BD8B77627A29}
inline constexpr Guid kLIBID_DorvaneListView = {
    0xE4758D0F, 0x4894, 0x4ABF, {0x99, 0xA4, 0xBD, 0x8B, 0x77, 0x62, 0x7A, 0x29}};
// {137DE8EC-A819-4DE3-951D-D5E1FAD1FC57}
inline constexpr Guid kCLSID_ListView = {
    0x137DE8EC, 0xA819, 0x4DE3, {0x95, 0x1D, 0xD5, 0xE1, 0xFA, 0xD1, 0xFC, 0x57}};
// {956AF6D7-4576-44B1-BDCB-67B57FD0E1FD}
inline constexpr Guid kIID__ListView = {
    0x956AF6D7, 0x4576, 0x44B1, {0xBD, 0xCB, 0x67, 0xB5, 0x7F, 0xD0, 0xE1, 0xFD}};
// {DAE73555-66FC-4935-A8DF-5DAD897B3132}
inline constexpr Guid kDIID___ListView = {
    0xDAE73555, 0x66FC, 0x4935, {0xA8, 0xDF, 0x5D, 0xAD, 0x89, 0x7B, 0x31, 0x32}};

inline constexpr const char* kListViewProgId = "DorvaneListView.ListView";

const TypeLibDesc& ListViewTypeLib();
const InterfaceDesc& ListViewInterface();  // _ListView
const InterfaceDesc& ListViewEvents();     // __ListView
const EnumDesc& LabelEditModeEnum();

// The type library source, in the interface definition language the
// Windows build compiles into the TYPELIB resource.
std::string WriteIdl(const TypeLibDesc& lib);

// The interface reference for people, in Markdown.
std::string WriteInterfaceReference(const TypeLibDesc& lib);

}  // namespace bx
