/* The resource ids of the Orvane viewer, shared by the resource script and
   the application code. */
#ifndef ORVANE_APP_RESOURCE_H
#define ORVANE_APP_RESOURCE_H

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_ORVANE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_OPEN 1002
#define IDC_FILENAME 1005
#define IDC_PICTURE 1007
#define IDC_INFO_LIST 1008

/* The system-menu command of the About entry: its low four bits are clear
   and it lies below the system's own commands at 0xF000. */
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif /* ORVANE_APP_RESOURCE_H */
