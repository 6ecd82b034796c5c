// The built-in item table: {code, section, key, default} in table order.
// Lookups take the first matching row, so a code or key that stands twice
// answers with its first row; loading the in-memory copy walks every row,
// so there the last row's default stays.
#include "common/config.h"

// Maps numeric setting codes to a section, a key and a default text, as plain constant data that
// other code searches or walks from top to bottom. Codes are not in ascending order (198 stands
// second), so a search cannot stop early or halve the table. Row order matters where a code
// repeats: 51 gives "F" to a lookup, while a full load ends with "Fahrenheit". The LanManager rows
// all share code 0, so only section and key tell them apart. Keys such as "Enabled" recur across
// sections, so a key needs its section too. "NetWork" and "Network" are one section only while
// names compare without case.
const ItemRow kItemTable[] = {
    // [Ups]
    {1, "Ups", "SignallingType", "Smart"},
    {198, "Ups", "AllowedPortNames", "/dev/ttyS0,/dev/ttyS1"},
    {2, "Ups", "PortName", "/dev/ttyS0"},
    {3, "Ups", "PortType", "Serial"},
    {4, "Ups", "Protocol", "Tellwire"},
    {5, "Ups", "MaxBatteryRunTime", "300"},
    {172, "Ups", "UpsPollInterval", "4"},
    {407, "Ups", "CableType", "Normal"},
    {191, "Ups", "VersionId", "7"},
    {139, "Ups", "AutoUpsRebootEnabled", "YES"},
    {157, "Ups", "BatteryAgeLimit", "1"},
    {156, "Ups", "BatteryReplacementDate", "N/A"},
    {105, "Ups", "BatteryRuntimeEnabled", "YES"},
    // [EventLogging]
    {8, "EventLogging", "EventLogEnabled", "YES"},
    {9, "EventLogging", "EventLogName", "gridkeeper.log"},
    {10, "EventLogging", "EventLogMaxSize", "50000"},
    {11, "EventLogging", "EventLogRollPercentage", "30"},
    // [DataLogging]
    {12, "DataLogging", "DataLogEnabled", "YES"},
    {13, "DataLogging", "DataLogName", "gridkeeper.dat"},
    {14, "DataLogging", "DataLogMaxSize", "50000"},
    {15, "DataLogging", "DataLogInterval", "600"},
    {16, "DataLogging", "DataLogRollPercentage", "30"},
    // [ErrorLogging]
    {106, "ErrorLogging", "ErrorLogEnabled", "YES"},
    {107, "ErrorLogging", "ErrorLogName", "gridkeeper.err"},
    {108, "ErrorLogging", "ErrorLogMaxSize", "50000"},
    {109, "ErrorLogging", "ErrorLogRollPercentage", "30"},
    // [Devices]
    {207, "Devices", "SondarUps", "NO"},
    {10002, "Devices", "0", "Ups"},
    // [Transports]
    {10001, "Transports", "0", "NamedPipes"},
    // [Users]
    {10003, "Users", "0", "Ups"},
    // [Messaging]
    {17, "Messaging", "MessageDelay", "5"},
    {18, "Messaging", "MessageInterval", "30"},
    {19, "Messaging", "PowerFailMsg", "Power failed"},
    {166, "Messaging", "UnlimitedPowerFailMsg", "Power failed at server #HOSTNAME#, shutdown is imminent."},
    {20, "Messaging", "PowerReturnMessage", "Power returned"},
    {21, "Messaging", "LowBatteryMessage", "Low battery"},
    {22, "Messaging", "RuntimeExpiredMessage", "Run time expired"},
    {169, "Messaging", "FinalShutdownMessage", "System Shutting Down !"},
    {170, "Messaging", "CancelShutdownMessage", "Cancel System Shutdown"},
    {168, "Messaging", "PrepareShutdownMessage", "Prepare For System Shutting Down"},
    {23, "Messaging", "ShutdownWarningMessage", "#HOSTNAME# will shutdown #TIME_REMAINING#"},
    {138, "Messaging", "EnablePopups", "Yes"},
    {167, "Messaging", "EnableBroadcastMessaging", "NO"},
    {184, "Messaging", "AllowedNotifyTypes", "All,Some"},
    {175, "Messaging", "NotifyType", "All"},
    {182, "Messaging", "NotifyUsers", ""},
    {183, "Messaging", "AdminNotifyUsers", ""},
    // [EventUsers]
    {190, "EventUsers", "Users", ""},
    // [SelfTests]
    {24, "SelfTests", "EnableSelfTests", "YES"},
    {25, "SelfTests", "SelfTestSchedule", "At turn on"},
    {26, "SelfTests", "SelfTestDay", "MONDAY"},
    {27, "SelfTests", "SelfTestTime", "8:00 PM"},
    {29, "SelfTests", "LastSelfTestResult", "Unknown"},
    {30, "SelfTests", "LastSelfTestDay", "Unknown"},
    // [BatteryCalibration]
    {92, "BatteryCalibration", "LastCalibrationDate", "Unknown"},
    {93, "BatteryCalibration", "LastCalibrationResult", "No Calibration Test"},
    {94, "BatteryCalibration", "BatteryCalibrationDay", "MONDAY"},
    {155, "BatteryCalibration", "BatteryCalibrationTime", "7:00 AM"},
    {95, "BatteryCalibration", "Enabled", "YES"},
    // [Shutdown]
    {31, "Shutdown", "LowBatteryShutdownDelay", "30"},
    {174, "Shutdown", "ShutdownDelay", "300"},
    {32, "Shutdown", "AdminShutdownDelay", "900"},
    {33, "Shutdown", "DailyShutdownEnabled", "NO"},
    {34, "Shutdown", "DailyShutdownTime", "5:00 PM"},
    {35, "Shutdown", "DailyWakeupTime", "7:00 AM"},
    {36, "Shutdown", "WeeklyShutdownEnabled", "NO"},
    {37, "Shutdown", "WeeklyShutdownDay", "Friday"},
    {38, "Shutdown", "WeeklyShutdownTime", "5:00 PM"},
    {39, "Shutdown", "WeeklyWakeupDay", "Monday"},
    {40, "Shutdown", "WeeklyWakeupTime", "7:00 AM"},
    {192, "Shutdown", "UnitOffFile", "/unitoff.cmd"},
    {193, "Shutdown", "UnitOffPath", "0"},
    {206, "Shutdown", "LowBatteryShutdownType", "NORMAL"},
    // [CommandFiles]
    {173, "CommandFiles", "CommandFileDelay", "0"},
    // [Security]
    {403, "Security", "RunCommandFilesAsRoot", "NO"},
    {404, "Security", "SendEmailAsRoot", "NO"},
    // [LanManager]: settings of other platforms, without codes.
    {0, "LanManager", "LOCALBINDERYADDRESS", "c:\\GRDKEEPR\\BINDERY.DAT"},
    {0, "LanManager", "CLIENTADDRESS", "\\PIPE\\SERVRCON"},
    {0, "LanManager", "ALERTADDRESS", "\\PIPE\\ALERTS"},
    {0, "LanManager", "SERVERSBINDERYADDRESS", "\\MAILSLOT\\BINDERY"},
    {0, "LanManager", "BINDERYRESPONSEADDRESS", "\\MAILSLOT\\BINDRESP"},
    // [NetWork]
    {177, "NetWork", "NETSOCKETADDRESSDATA", "5454"},
    {178, "NetWork", "NETSOCKETADDRESSALERT", "5455"},
    {179, "NetWork", "NETSOCKETADDRESSBINDERY", "5456"},
    // [Network], the same section
    {401, "Network", "SimNetworkAttached", "Network"},
    {402, "Network", "UseTCP", "Yes"},
    // [Server]
    {46, "Server", "HostName", "System"},
    {171, "Server", "PAUSEEnabled", "YES"},
    {208, "Server", "Security", "Yes"},
    // [HumiditySensor]
    {47, "HumiditySensor", "EnableLowThreshold", "NO"},
    {48, "HumiditySensor", "EnableHighThreshold", "NO"},
    {49, "HumiditySensor", "LowThresholdValue", "20"},
    {50, "HumiditySensor", "HighThresholdValue", "80"},
    // [AmbientTemperatureSensor]
    {165, "AmbientTemperatureSensor", "EnableLowThreshold", "NO"},
    {164, "AmbientTemperatureSensor", "EnableHighThreshold", "NO"},
    {163, "AmbientTemperatureSensor", "LowThresholdValue", "20"},
    {162, "AmbientTemperatureSensor", "HighThresholdValue", "80"},
    // [ContactSensor1]
    {148, "ContactSensor1", "Enabled", "NO"},
    {140, "ContactSensor1", "DefaultState", "Open"},
    {144, "ContactSensor1", "Description", "Contact 1"},
    // [ContactSensor2]
    {149, "ContactSensor2", "Enabled", "NO"},
    {141, "ContactSensor2", "DefaultState", "Open"},
    {145, "ContactSensor2", "Description", "Contact 2"},
    // [ContactSensor3]
    {150, "ContactSensor3", "Enabled", "NO"},
    {142, "ContactSensor3", "DefaultState", "Open"},
    {146, "ContactSensor3", "Description", "Contact 3"},
    // [ContactSensor4]
    {151, "ContactSensor4", "Enabled", "NO"},
    {143, "ContactSensor4", "DefaultState", "Open"},
    {147, "ContactSensor4", "Description", "Contact 4"},
    // [UserInterface]
    {51, "UserInterface", "TemperatureUnits", "F"},
    {52, "UserInterface", "SoundEffects", "OFF"},
    {51, "UserInterface", "TemperatureUnits", "Fahrenheit"},
    {152, "UserInterface", "BARGRAPHType", "Remaining Run Time"},
    {300, "UserInterface", "INDICATORCOLOR", "Black"},
    {301, "UserInterface", "BORDERCOLOR", "Black"},
    {302, "UserInterface", "TICKCOLOR", "0,128,128"},
    {303, "UserInterface", "INRANGECOLOR", "Green"},
    {304, "UserInterface", "OUTOFRANGECOLOR", "Red"},
    {305, "UserInterface", "DataCOLOR", "Blue"},
    {306, "UserInterface", "LABELCOLOR", "Black"},
    {307, "UserInterface", "DISABLEDCOLOR", "LightGray"},
    {308, "UserInterface", "WINDOWCOLOR", "204,204,204"},
    {309, "UserInterface", "LIGHTSHADOWCOLOR", "224,224,224"},
    {310, "UserInterface", "DARKSHADOWCOLOR", "DarkGray"},
    {311, "UserInterface", "STATUSPANECOLOR", "White"},
    {312, "UserInterface", "EventPANECOLOR", "LightGray"},
    {313, "UserInterface", "ErrorCOLOR", "Red"},
    {314, "UserInterface", "WARNINGCOLOR", "Yellow"},
    // [FrequencySensor]
    {56, "FrequencySensor", "EnableLowThreshold", "NO"},
    {55, "FrequencySensor", "EnableHighThreshold", "NO"},
    {54, "FrequencySensor", "LowThresholdValue", "55"},
    {53, "FrequencySensor", "HighThresholdValue", "65"},
    // [BatteryVoltageSensor]
    {161, "BatteryVoltageSensor", "EnableLowThreshold", "NO"},
    {160, "BatteryVoltageSensor", "EnableHighThreshold", "NO"},
    {159, "BatteryVoltageSensor", "LowThresholdValue", "19"},
    {158, "BatteryVoltageSensor", "HighThresholdValue", "28"},
    // [LineVoltageSensor]
    {60, "LineVoltageSensor", "EnableLowThreshold", "NO"},
    {59, "LineVoltageSensor", "EnableHighThreshold", "NO"},
    {58, "LineVoltageSensor", "LowThresholdValue", "100"},
    {57, "LineVoltageSensor", "HighThresholdValue", "130"},
    // [MaxLineVoltageSensor]
    {64, "MaxLineVoltageSensor", "EnableLowThreshold", "NO"},
    {63, "MaxLineVoltageSensor", "EnableHighThreshold", "NO"},
    {62, "MaxLineVoltageSensor", "LowThresholdValue", "100"},
    {61, "MaxLineVoltageSensor", "HighThresholdValue", "130"},
    // [MinLineVoltageSensor]
    {68, "MinLineVoltageSensor", "EnableLowThreshold", "NO"},
    {67, "MinLineVoltageSensor", "EnableHighThreshold", "NO"},
    {66, "MinLineVoltageSensor", "LowThresholdValue", "100"},
    {65, "MinLineVoltageSensor", "HighThresholdValue", "130"},
    // [OutputVoltageSensor]
    {72, "OutputVoltageSensor", "EnableLowThreshold", "NO"},
    {71, "OutputVoltageSensor", "EnableHighThreshold", "NO"},
    {70, "OutputVoltageSensor", "LowThresholdValue", "100"},
    {69, "OutputVoltageSensor", "HighThresholdValue", "130"},
    // [UpsLoadSensor]
    {76, "UpsLoadSensor", "EnableLowThreshold", "NO"},
    {75, "UpsLoadSensor", "EnableHighThreshold", "Yes"},
    {74, "UpsLoadSensor", "LowThresholdValue", "20"},
    {73, "UpsLoadSensor", "HighThresholdValue", "100"},
    // [UpsTemperatureSensor]
    {80, "UpsTemperatureSensor", "EnableLowThreshold", "NO"},
    {79, "UpsTemperatureSensor", "EnableHighThreshold", "NO"},
    {78, "UpsTemperatureSensor", "LowThresholdValue", "20"},
    {77, "UpsTemperatureSensor", "HighThresholdValue", "80"},
    // [BatteryRunTimeSensor]
    {153, "BatteryRunTimeSensor", "LowThresholdValue", "300"},
    {154, "BatteryRunTimeSensor", "HighThresholdValue", "6000"},
    // [AlarmDelaySensor]
    {81, "AlarmDelaySensor", "AllowedValues", "0,T,L,N"},
    // [HighTransferVoltageSensor]
    {82, "HighTransferVoltageSensor", "AllowedValues", "129,132,135,138"},
    // [LowTransferVoltageSensor]
    {83, "LowTransferVoltageSensor", "AllowedValues", "097,100,103,106"},
    // [LowBatteryDurationSensor]
    {84, "LowBatteryDurationSensor", "AllowedValues", "02,05,07,10"},
    // [MinReturnCapacitySensor]
    {85, "MinReturnCapacitySensor", "AllowedValues", "00,10,25,90"},
    // [RatedOutputVoltageSensor]
    {86, "RatedOutputVoltageSensor", "AllowedValues", "115"},
    // [SelfTestScheduleSensor]
    {87, "SelfTestScheduleSensor", "AllowedValues", "ON ,OFF"},
    // [ShutdownDelaySensor]
    {88, "ShutdownDelaySensor", "AllowedValues", "020,180,300,600"},
    // [TurnoffDelaySensor]
    {89, "TurnoffDelaySensor", "AllowedValues", "00,02,05,10"},
    // [TurnonDelaySensor]
    {90, "TurnonDelaySensor", "AllowedValues", "000,060,180,300"},
    // [UpsSensitivitySensor]
    {91, "UpsSensitivitySensor", "AllowedValues", "H,M,L"},
    // [RunTimeAfterLowBatterySensor]
    {205, "RunTimeAfterLowBatterySensor", "AllowedValues", "02,05,08,NO"},
    // [Pager]
    {125, "Pager", "Enabled", "Yes"},
    {126, "Pager", "Delay", "10"},
    {127, "Pager", "Retries", "1"},
    {128, "Pager", "Services", ""},
    // [Modem]
    {406, "Modem", "ModemAllowedPortNames", "/dev/modem,/dev/ttyS0,/dev/ttyS1"},
    {135, "Modem", "PortName", "/dev/modem"},
    {199, "Modem", "Enabled", "No"},
    {132, "Modem", "InitializationString", ""},
    {136, "Modem", "DialType", "Tone"},
    {129, "Modem", "HardwareType", "1"},
    {130, "Modem", "PortNumber", "0"},
    {131, "Modem", "BoardNumber", "1"},
    {133, "Modem", "BaudRate", "2400"},
    {134, "Modem", "AllowedBaudRates", "300,1200,2400,9600,14400,19200"},
    // [EMail]
    {194, "EMail", "Enabled", "No"},
    {195, "EMail", "MessageDelay", "10"},
    {196, "EMail", "FilePath", "SYS:MHS\\MAIL\\SND"},
    {197, "EMail", "LoginName", ""},
    {186, "EMail", "Users", ""},
    // [Email], the same section
    {204, "Email", "Header", "Message from Gridkeeper@#HOSTNAME#:"},
    {203, "Email", "Password", ""},
    // [Help]
    {405, "Help", "WebBrowser", ""},
    // [UPSModel]: code 400 + the model character, key the character, default
    // the display name. The letters I and O, too easily read as 1 and 0, are
    // not model characters.
    {448, "UPSModel", "0", "Tessel 250"},
    {449, "UPSModel", "1", "Corvo 370"},
    {450, "UPSModel", "2", "Corvo 400"},
    {451, "UPSModel", "3", "Corvo 600"},
    {452, "UPSModel", "4", "Corvo 900"},
    {453, "UPSModel", "5", "Tessel 450"},
    {454, "UPSModel", "6", "Corvo 1250"},
    {455, "UPSModel", "7", "Corvo 2000"},
    {456, "UPSModel", "8", "Corvo 3000"},
    {457, "UPSModel", "9", "Corvo 5000"},
    {465, "UPSModel", "A", "Corvo 700 Rack"},
    {466, "UPSModel", "B", "Corvo 1000 Rack"},
    {467, "UPSModel", "C", "Corvo 1400 Rack"},
    {468, "UPSModel", "D", "Corvo 2200 Rack"},
    {469, "UPSModel", "E", "Corvo 3000 Rack"},
    {470, "UPSModel", "F", "Corvo 5000 Rack"},
    {471, "UPSModel", "G", "Corvo 700 Tower"},
    {472, "UPSModel", "H", "Corvo 1000 Tower"},
    {474, "UPSModel", "J", "Corvo 1400 Tower"},
    {475, "UPSModel", "K", "Corvo 2200 Tower"},
    {476, "UPSModel", "L", "Corvo 3000 Tower"},
    {477, "UPSModel", "M", "Corvo 230 V"},
    {478, "UPSModel", "N", "Corvo 120 V"},
    {480, "UPSModel", "P", "Corvo Line-Interactive"},
    {481, "UPSModel", "Q", "Halden Simple"},
};

// The compiler works out the row count from the finished array, so adding or removing a row needs
// no change here. The division has to stand where the full initializer is visible, because sizeof
// cannot be applied to an array declared without its bound. The table has no end marker: its last
// entry is the ordinary UPSModel row "Q", so a walk must stop by this count. Valid indexes run
// from 0 to kItemTableRows - 1. The value is a compile-time constant, so it is already set when
// constructors of global objects run, in whatever order they do.
const size_t kItemTableRows = sizeof kItemTable / sizeof kItemTable[0];
