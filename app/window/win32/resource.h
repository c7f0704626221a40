// Identifiers of the Win32 window's resources (brevillon-transfer.rc) and of the controls of
// its dialogs, shared by the resource script and the code. Controls keep the window's names.
#pragma once

#define IDI_APP 1

#define IDD_FORM1 100
#define IDD_PASSWORD 101
#define IDD_DETAILS 102

// Form1's controls, in tab order.
#define IDC_LABEL1 1001
#define IDC_TXTDATADIR35 1002
#define IDC_BUTTON2 1003
#define IDC_LABEL2 1004
#define IDC_TXTDATADIR40 1005
#define IDC_BUTTON3 1006
#define IDC_BUTTON1 1007
#define IDC_PANEL1 1008
#define IDC_LABEL3 1009
#define IDC_CHKFAST 1010
#define IDC_CBOCATS 1011
#define IDC_PROGRESSBAR1 1012
#define IDC_BUTTON4 1013
#define IDC_LABEL4 1014

// The password dialog.
#define IDC_PASSWORD_PROMPT 1101
#define IDC_PASSWORD_NOTICE 1102
#define IDC_PASSWORD_EDIT 1103

// The details of a message.
#define IDC_DETAILS_TEXT 1201
