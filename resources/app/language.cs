[FrmMain]
caption=会员前台管理系统
menuSystem=【系统管理】(&System)
actNetInfo=联机信息...
actExit=退出系统(&Exit)
lblOperator=操作员：
chkSkin=换肤

[FrmBaseServerNameProt]
caption=服务器信息填写
lblClient=客户端编号
lblPort=端口
lblPortNote=和服务器的端口号对应一样
grpMode=联网模式
RadioButton1=单机模式
RadioButton2=局域网模式
RadioButton3=互联网模式
lblIP=IP地址
lblPWD=账户密码
lblCompany=公司名称
lblNote1=客户端编号：为客户端指定一个唯一的编号，例如  01
lblNote2=互联网模式，请向公司申请互联账号，密码，公司名称
btnHelp=使用帮助
btnOk=确定
btnClose=关闭
