/*
 * Fixed wide-string literals for the main window's title and its status line, passed to
 * SetWindowText and SetStatus, where each status text replaces the one before it on the same
 * label.
 */
#pragma once

// What the main window says, word for word.
#define TOLVANE_TITLE L"Merrow - Firmware Upgrade Tool Ver1.0"

#define STATUS_INSERT_DEVICE L"请插入设备..."
#define STATUS_DEVICE_FOUND L"发现设备，请点击 <升级> 按钮"
#define STATUS_UPGRADING L"固件升级中 ..."
#define STATUS_TRANSFER_FAILED L"固件升级失败"
#define STATUS_WAIT_RESTART L"等待重启 ..."
#define STATUS_WAIT_CONNECT L"等待连接 ..."
#define STATUS_UPGRADE_OK L"固件升级成功."
#define STATUS_UPGRADE_FAILED L"固件升级失败."
#define STATUS_CANNOT_INTERRUPT L"升级中..., 无法中断!"
#define STATUS_BATCH_MODE L"批量升级"
#define STATUS_SINGLE_MODE L"单次升级"
