@echo off
rem Starts VURN Calibration in the demo folder, where it finds the demo's
rem names file. Start bin\vurn-sim.exe first to have a server to talk to.
cd /d "%~dp0demo"
start "" "%~dp0bin\vurn-calibration.exe"
