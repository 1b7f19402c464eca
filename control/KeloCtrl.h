#pragma once
// Everything a host program needs: the control and all its child classes.

#include "common/Dispatch.h"
#include "common/KeloError.h"
#include "common/KeyedCollection.h"
#include "config/clsConfig.h"
#include "link/KeloControl.h"
#include "link/NamedSerialPort.h"
#include "link/NetworkSerialPort.h"
#include "link/PosixSerialPort.h"
#include "records/ColRecord.h"
#include "records/UfmtData.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"
#include "tables/ShiftTable.h"
