#pragma once

#include <wx/app.h>

#include <utility>

#include "app/MainFrame.h"

// The application: builds the main window and ends the process when it
// closes, without waiting for workers that are still running.
class ToolApp : public wxApp {
public:
    explicit ToolApp(MainFrameOptions options = {}) : frameOptions_(std::move(options)) {}

    bool OnInit() override;
    int OnExit() override;

    // The page the window opens on (-1: the book's first page).
    static void SetStartPage(int page);

    // For the program as users run it: a failed assertion inside wxWidgets
    // (whatever a page or a picture from the network made it meet) is
    // written to standard error, from any thread, and the program goes on;
    // never a modal box in front of the user. Tests keep their own loud
    // handler.
    static void LogAssertions();

    // The main window, once OnInit has built it.
    MainFrame* Frame() const { return frame_; }

protected:
    // What the main window is built with; an application built on this one
    // may change it before OnInit builds the window.
    MainFrameOptions frameOptions_;

private:
    MainFrame* frame_ = nullptr;
};
