#pragma once

class QWidget;
class TDM;
class TVodAdoPublic;

namespace client {

// Stands in for the operator login window until that window takes its place in the start-up
// (TFrmMain::Login): asks for the number and the password, logs in on the server and fills the
// session's operator fields. true when someone is logged in; false when the operator gave up.
bool stubLogin(TDM &dm, TVodAdoPublic &pub, QWidget *parent);

// The session's operator fields from the server's login answer.
void takeOperator(TDM &dm, TVodAdoPublic &pub);

} // namespace client
