#pragma once

// What the tool's status line says, word for word, as an operator reads it.

const wchar_t TEXT_INSERT[] = L"请插入设备...";
const wchar_t TEXT_FOUND[] = L"发现设备，请点击 <升级> 按钮";
const wchar_t TEXT_UPGRADING[] = L"固件升级中 ...";
const wchar_t TEXT_TRANSFER_FAILED[] = L"固件升级失败";
const wchar_t TEXT_WAIT_RESTART[] = L"等待重启 ...";
const wchar_t TEXT_WAIT_CONNECT[] = L"等待连接 ...";
const wchar_t TEXT_SUCCESS[] = L"固件升级成功.";
const wchar_t TEXT_FAILED[] = L"固件升级失败.";
const wchar_t TEXT_BATCH[] = L"批量升级";
const wchar_t TEXT_CLOSE_REFUSED[] = L"升级中..., 无法中断!";
